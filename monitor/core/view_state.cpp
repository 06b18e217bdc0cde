/*
 * Turns a ViewState into lists keyed by the window's control names, so a front end can walk
 * indicators and captions without naming fields; any indicator other than Green is named "red".
 */
#include "view_state.h"

namespace kestrin {

std::string_view IndicatorName(Indicator colour)
{
    return colour == Indicator::Green ? "green" : "red";
}

std::vector<std::pair<std::string_view, Indicator>> Indicators(const ViewState& view)
{
    return {{"Picture2", view.Picture2}, {"Picture3", view.Picture3},
            {"Picture5", view.Picture5}, {"Picture7", view.Picture7},
            {"Picture9", view.Picture9}, {"Picture11", view.Picture11}};
}

std::vector<std::pair<std::string_view, std::string_view>> Captions(const ViewState& view)
{
    // The string views point into the view's strings and stay valid only while that view lives
    // unchanged.
    return {{"Label7", view.Label7},   {"Label8", view.Label8},   {"Label9", view.Label9},
            {"Label10", view.Label10}, {"Label11", view.Label11}, {"Label12", view.Label12},
            {"Label59", view.Label59}};
}

}  // namespace kestrin
