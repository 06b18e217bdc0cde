/*
 * Builds the reading as the value in format ##0 with a degree sign, or error when IsOnScale
 * rejects it.
 */
#include "therm_text.h"

#include "number_format.h"
#include "therm_column.h"

namespace quorvel::therm {

QString ThermText(float value, float min, float max)
{
    if (!IsOnScale(value, min, max))
        return QStringLiteral("error");
    return FormatNumber(value, "##0") + QStringLiteral("℃");
}

}  // namespace quorvel::therm
