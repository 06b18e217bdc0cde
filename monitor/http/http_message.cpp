/*
 * Helpers on the plain request and response values: header lookup, header appending and JSON
 * bodies, including the error shape that failures use, and the text for the status line.
 */
#include "http_message.h"

#include "json_text.h"

namespace kestrin::http {

const std::string* HttpRequest::Header(std::string_view name) const
{
    // A linear scan with exact matching: callers pass lower-case names, as the request stores
    // them, and the first of repeated headers wins.
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

HttpResponse& HttpResponse::Set(std::string name, std::string value)
{
    // Headers are appended without replacing, so setting a name twice sends it twice.
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpResponse JsonResponse(int status, std::string body)
{
    HttpResponse r;
    r.status = status;
    r.Set("Content-Type", "application/json");
    r.body = std::move(body);
    // Every JSON body ends in a newline.
    r.body += '\n';
    return r;
}

HttpResponse ErrorResponse(int status, std::string_view text)
{
    JsonWriter w;
    w.Open('{').Key("error").String(text).Close('}');
    return JsonResponse(status, w.Take());
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Codes not listed still go out, with Unknown as their phrase.
    default: return "Unknown";
    }
}

}  // namespace kestrin::http
