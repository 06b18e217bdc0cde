#pragma once
// What the window and the headless front end show, as plain values keyed by the window's
// control names.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin {

enum class Indicator { Red, Green };
std::string_view IndicatorName(Indicator colour);  // "red" / "green"

struct ViewState {
    // Indicator boxes start red: nothing is known yet.
    Indicator Picture2 = Indicator::Red;   // communication
    Indicator Picture3 = Indicator::Red;   // AC input
    Indicator Picture5 = Indicator::Red;   // battery
    Indicator Picture7 = Indicator::Red;   // load
    Indicator Picture9 = Indicator::Red;   // supply mode
    Indicator Picture11 = Indicator::Red;  // temperature
    std::string Label7 = "与UPS通讯异常";
    std::string Label8 = "交流输入异常";
    std::string Label9 = "电池电压异常";
    std::string Label10 = "负载率异常";
    std::string Label11 = "旁路供电模式";
    std::string Label12 = "系统温度异常";
    std::string Label59 = "通讯异常";
    // File name of the diagram picture; empty until the first refresh chooses one, so the
    // window keeps its start-up picture until then.
    std::string Picture14;
};

std::vector<std::pair<std::string_view, Indicator>> Indicators(const ViewState& view);
std::vector<std::pair<std::string_view, std::string_view>> Captions(const ViewState& view);

}  // namespace kestrin
