#pragma once

#include <quorvel/com.h>

namespace quorvel::frame {

// The control's view of the host's store while loading.
class PropertyReader {
public:
    explicit PropertyReader(const IPropertyBag &bag) : bag_(bag) {}
    // An absent key reads as Empty, which converts to 0, false or "".
    Variant Read(const QString &key) const;
    Variant Read(const QString &key, const Variant &def) const;

private:
    const IPropertyBag &bag_;
};

// The control's view of the host's store while saving.
class PropertyWriter {
public:
    explicit PropertyWriter(IPropertyBag &bag) : bag_(bag) {}
    void Write(const QString &key, const Variant &value);
    // Nothing is stored when the value equals the default after conversion.
    void Write(const QString &key, const Variant &value, const Variant &def);

private:
    IPropertyBag &bag_;
};

}  // namespace quorvel::frame
