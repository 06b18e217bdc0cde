// Arbitrary text through the property file's parser. A text that loads must write back to a
// text that loads to the same store, or a host's save would lose what it had just read.
#include <cstddef>
#include <cstdint>

#include <QString>

#include <quorvel/property_store.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           static_cast<qsizetype>(size));
    const quorvel::PropertyTextResult first = quorvel::ParsePropertyText(text);
    if (!first.ok) {
        // A refusal must say where and why.
        if (first.line < 1 || first.message.isEmpty())
            __builtin_trap();
        return 0;
    }
    const QString written = quorvel::FormatPropertyText(first.store);
    const quorvel::PropertyTextResult second = quorvel::ParsePropertyText(written);
    if (!second.ok || !(second.store == first.store))
        __builtin_trap();
    if (quorvel::FormatPropertyText(second.store) != written)
        __builtin_trap();
    return 0;
}
