#pragma once

#include "class_table.h"
#include "member_info.h"
#include "property_io.h"

#include <quorvel/com.h>

#include <QImage>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

class QPainter;
class QWidget;

namespace quorvel::frame {

class Element;

// Base of every control: the control surface with its life-cycle hooks, its
// dispatch table and the host services. A control binds each member's dispatch
// id to a function; the frame finds names, checks arguments and turns a
// RuntimeError into the ErrorInfo the host receives.
class Control : public IControl {
public:
    Control(const ClassRow &row, IHostSite *site);
    ~Control() override;

    // IControl
    uint32_t AddRef() override;
    uint32_t Release() override;
    Guid ClassId() const override { return row_.classId; }
    QString ClassName() const override { return QLatin1String(row_.name); }
    bool Supports(const Guid &iid) const override;
    DispId IdOfName(const QString &name) const override;
    bool Invoke(DispId dispid, InvokeKind kind, Variant *args, int32_t argc, Variant *result,
                ErrorInfo *error) override;
    bool InitNew(ErrorInfo *error) override;
    bool Load(const IPropertyBag &bag, ErrorInfo *error) override;
    bool Save(IPropertyBag &bag, ErrorInfo *error) override;
    bool SetExtent(int32_t widthTwips, int32_t heightTwips, ErrorInfo *error) override;
    void GetExtent(int32_t *widthTwips, int32_t *heightTwips) const override;
    QWidget *Widget() override;
    void Advise(IEventSink *sink) override { sink_ = sink; }
    void AmbientChanged() override;
    QString DescribeElements() const override;

    // Creation as the class factory runs it: Initialize, then the first Resize.
    bool Start(ErrorInfo *error);
    const ClassRow &Row() const { return row_; }
    std::span<const MemberInfo> Members() const { return members_; }
    // Tests of the frame give a control a member table without registering it.
    void SetMembers(std::span<const MemberInfo> members) { members_ = members; }

protected:
    // Life-cycle hooks; each control overrides those it handles.
    virtual void Initialize() {}
    virtual void InitProperties() {}
    virtual void ReadProperties(PropertyReader &) {}
    virtual void WriteProperties(PropertyWriter &) {}
    virtual void Resize();  // default: back to the class's fixed size
    virtual void Paint(QPainter &) {}
    virtual void Terminate() {}
    virtual void OnAmbientChanged() {}

    // Dispatch: arguments arrive by reference, writing args[i] writes the caller's value.
    void BindGet(DispId id, std::function<Variant()> get);
    void BindPut(DispId id, std::function<void(const Variant &)> put);
    void BindMethod(DispId id, std::function<Variant(std::span<Variant>)> method);

    // Host services.
    bool UserMode() const;
    void PropertyChanged(const QString &key);
    void SetOwnSize(double widthTwips, double heightTwips);
    QImage LoadLibraryPicture(int number) const;  // throws when no bitmap has the number
    void RaiseEvent(DispId id, std::span<Variant> args = {});
    [[noreturn]] void RefuseReadOnlyPut() const;
    QWidget *Surface() const;
    void SetBackColor(uint32_t ole);
    void RequestPaint();

    // Child elements live on the surface and belong to the control.
    template <typename E, typename... Args>
    E *AddElement(Args &&...args) {
        auto e = std::make_unique<E>(Surface(), std::forward<Args>(args)...);
        E *raw = e.get();
        elements_.push_back(std::move(e));
        return raw;
    }
    template <typename E, typename... Args>
    E *AddInvisibleElement(Args &&...args) {
        auto e = std::make_unique<E>(std::forward<Args>(args)...);
        E *raw = e.get();
        elements_.push_back(std::move(e));
        return raw;
    }

private:
    class SurfaceWidget;
    friend class SurfaceWidget;
    bool Guard(ErrorInfo *error, const std::function<void()> &body);
    bool PropertiesStarted(ErrorInfo *error);
    void ApplyRuntimeVisibility();
    void PaintSurface(QPainter &painter);
    const MemberInfo *FindMember(DispId id, MemberKind kind) const;

    const ClassRow &row_;
    IHostSite *site_;
    std::span<const MemberInfo> members_;
    IEventSink *sink_ = nullptr;
    uint32_t refs_ = 1;
    int eventDepth_ = 0;
    bool destroyPending_ = false;
    bool propertiesStarted_ = false;
    bool inResize_ = false;
    QPointer<QWidget> surface_;
    std::map<DispId, std::function<Variant()>> gets_;
    std::map<DispId, std::function<void(const Variant &)>> puts_;
    std::map<DispId, std::function<Variant(std::span<Variant>)>> methods_;
    std::vector<std::unique_ptr<Element>> elements_;
};

}  // namespace quorvel::frame
