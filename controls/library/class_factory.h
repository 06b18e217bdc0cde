#pragma once

#include <frame/class_table.h>
#include <quorvel/com.h>

namespace quorvel::library {

// Creates instances of one class. A class whose control is not built into this
// library still has a factory, so a host gets a clear error instead of a
// missing class.
class ClassFactory : public IClassFactory {
public:
    explicit ClassFactory(const frame::ClassRow &row);
    ~ClassFactory() override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool CreateInstance(IHostSite *site, IControl **out, ErrorInfo *error) override;

private:
    const frame::ClassRow &row_;
    uint32_t refs_ = 1;
};

}  // namespace quorvel::library
