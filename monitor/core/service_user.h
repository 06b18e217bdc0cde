#pragma once
// The system user the packaged service runs as: files the service must read or write (the NUT
// users file, the power-race flag) belong to it.
namespace kestrin {

constexpr const char* kServiceUser = "kestrin";

}  // namespace kestrin
