#pragma once

// A host for tests of the controls: a site whose UserMode a test switches, that
// records every PropertyChanged key; and an event sink that records every event
// and can answer its by-reference arguments.

#include <quorvel/com.h>
#include <quorvel/property_store.h>

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace quorvel::testhost {

class TestSite : public IHostSite {
public:
    explicit TestSite(bool userMode = true);
    ~TestSite();

    bool UserMode() const override { return userMode_; }
    void PropertyChanged(IControl *control, const QString &key) override;
    QWidget *ContainerWidget() override { return container_.get(); }

    void SetUserMode(bool userMode) { userMode_ = userMode; }
    QStringList &Changes() { return changes_; }

private:
    bool userMode_;
    QStringList changes_;
    std::unique_ptr<QWidget> container_;
};

struct RecordedEvent {
    DispId dispid;
    QString name;
    std::vector<Variant> args;  // as the control passed them, before any answer
};

class TestSink : public IEventSink {
public:
    void OnEvent(IControl *source, DispId dispid, const QString &name, Variant *args, int32_t argc) override;

    // Called for every event after it is recorded; may write into args.
    void SetAnswer(std::function<void(const QString &name, std::span<Variant> args)> answer) {
        answer_ = std::move(answer);
    }
    std::vector<RecordedEvent> &Events() { return events_; }
    QStringList Names() const;

private:
    std::vector<RecordedEvent> events_;
    std::function<void(const QString &, std::span<Variant>)> answer_;
};

// Owns one reference to a control and releases it at the end.
struct ControlRef {
    IControl *p = nullptr;
    ControlRef() = default;
    explicit ControlRef(IControl *c) : p(c) {}
    ControlRef(const ControlRef &) = delete;
    ControlRef &operator=(const ControlRef &) = delete;
    ~ControlRef() {
        if (p) p->Release();
    }
    IControl *operator->() const { return p; }
    IControl *get() const { return p; }
};

// Invoke helpers that turn an ErrorInfo into a test-friendly result.
struct CallResult {
    bool ok = false;
    Variant value;
    ErrorInfo error;
};
CallResult Get(IControl *c, const QString &name);
CallResult Put(IControl *c, const QString &name, const Variant &value);
CallResult Call(IControl *c, const QString &name, std::vector<Variant> &args);

}  // namespace quorvel::testhost
