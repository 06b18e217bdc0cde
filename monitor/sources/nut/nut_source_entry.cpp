// The one entry point of the NUT client module.
#include <QtGlobal>

#include "nut_source.h"

extern "C" Q_DECL_EXPORT kestrin::ReadingSource* kestrin_nut_source_create(
    const kestrin::nutsource::NutSettings* settings)
{
    return new kestrin::nutsource::NutSource(*settings);
}
