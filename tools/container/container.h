#pragma once

#include "command_parser.h"

#include <library_loader.h>
#include <quorvel/property_store.h>

#include <QTextStream>
#include <QWidget>

#include <memory>

namespace quorvel::container {

// The command-line host: one library, at most one control, one property store.
// Everything it has to say goes to the output stream, one line per fact.
class Container : public IHostSite, public IEventSink {
public:
    Container(QTextStream &out, QTextStream &err);
    ~Container();

    bool OpenLibrary(const QString &path);
    // Runs one parsed command; false when it failed (the reason is already printed).
    bool Run(const Command &cmd);

    // IHostSite
    bool UserMode() const override { return userMode_; }
    void PropertyChanged(IControl *control, const QString &key) override;
    QWidget *ContainerWidget() override { return window_.get(); }
    // IEventSink
    void OnEvent(IControl *source, DispId dispid, const QString &name, Variant *args, int32_t argc) override;

private:
    bool Fail(const QString &message);
    bool Fail(const ErrorInfo &error);
    bool NeedLibrary();
    bool NeedControl();
    std::optional<DispId> Resolve(const MemberRef &member);
    bool Create(const Command &cmd);
    void ReleaseControl();

    QTextStream &out_;
    QTextStream &err_;
    std::unique_ptr<host::ControlLibrary> library_;
    std::unique_ptr<QWidget> window_;
    IControl *control_ = nullptr;
    bool userMode_ = false;
    struct Answer {
        QString event;
        int index;
        Variant value;
    };
    std::vector<Answer> answers_;
};

}  // namespace quorvel::container
