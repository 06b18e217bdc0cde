// A probe control served under the CtlComm row of a test library, so the
// container can be driven through events, by-reference answers and timers
// without depending on any real control.

#include <frame/control.h>
#include <frame/elements/label_element.h>
#include <frame/elements/timer_element.h>
#include <frame/registry.h>

namespace probe {

using namespace quorvel;
using namespace quorvel::frame;

// The member table and the Bind calls in the constructor must use these same ids. The last two are
// event ids for RaiseEvent.
constexpr DispId kTheData = 0x68030000;
constexpr DispId kValue = 0x68030001;
constexpr DispId kAsk = 0x60030002;
constexpr DispId kStart = 0x60030003;
constexpr DispId kDataReady = 1;
constexpr DispId kError = 3;

const ParamInfo kErrorParams[] = {{"Str", "String", true}};
// Each property has a Get row and a Put row under one id. TheData keeps a Put row so the host can
// find it, but its bound setter always refuses.
const MemberInfo kMembers[] = {
    {"TheData", kTheData, MemberKind::Get, "Variant", {}, "stored data"},
    {"TheData", kTheData, MemberKind::Put, "Variant", {}, "refused"},
    {"Value", kValue, MemberKind::Get, "Single", {}, "a reading"},
    {"Value", kValue, MemberKind::Put, "Single", {}, "a reading"},
    {"Ask", kAsk, MemberKind::Method, "String", {}, "raises Error and returns what the host answered"},
    {"Start", kStart, MemberKind::Method, "", {}, "starts a 20 ms timer that raises DataReady"},
    {"DataReady", kDataReady, MemberKind::Event, "", {}, "a tick"},
    {"Error", kError, MemberKind::Event, "", kErrorParams, "asks the host"},
};

class CtlComm : public Control {
public:
    CtlComm(const ClassRow &row, IHostSite *site) : Control(row, site) {
        label_ = AddElement<LabelElement>(QStringLiteral("Label1"));
        label_->Move(0, 0, 630, 300);
        timer_ = AddInvisibleElement<TimerElement>(QStringLiteral("Timer1"));
        // The timer starts disabled, so DataReady fires only after Start is called, every 20 ms
        // from then on.
        timer_->SetEnabled(false);
        timer_->SetInterval(20);
        timer_->OnTimer([this] { RaiseEvent(kDataReady); });
        BindGet(kTheData, [this] { return theData_; });
        // The refusal wording depends on mode: the container test expects error 387 in design mode
        // and 382 at run time.
        BindPut(kTheData, [this](const Variant &) { RefuseReadOnlyPut(); });
        BindGet(kValue, [this] { return Variant::R4(value_); });
        // The value is stored before PropertyChanged is announced, then the label caption is set
        // from the same R4 formatting. This is why the element dump shows "0.1".
        BindPut(kValue, [this](const Variant &v) {
            value_ = v.toR4();
            PropertyChanged(QStringLiteral("Value"));
            label_->SetCaption(Variant::R4(value_).toString());
        });
        // Ask raises Error with a local argument array and returns args[0] afterwards. Whatever
        // the host wrote into that argument during the event becomes the method's result, as with
        // "handled" in the container test.
        BindMethod(kAsk, [this](std::span<Variant>) {
            Variant args[] = {Variant::Str(QStringLiteral("Data Error"))};
            RaiseEvent(kError, args);
            return args[0];
        });
        BindMethod(kStart, [this](std::span<Variant>) {
            timer_->SetEnabled(true);
            return Variant();
        });
    }

protected:
    // A fresh control holds I2 0 in TheData, which is what "get TheData" prints.
    void InitProperties() override { theData_ = Variant::I2(0); }
    void ReadProperties(PropertyReader &in) override {
        // Value is read with no fallback. TheData falls back to I2 0 when the file lacks it, as
        // probe.qvp does.
        value_ = in.Read(QStringLiteral("Value")).toR4();
        theData_ = in.Read(QStringLiteral("TheData"), Variant::I2(0));
    }
    void WriteProperties(PropertyWriter &out) override {
        out.Write(QStringLiteral("Value"), Variant::R4(value_));
        out.Write(QStringLiteral("TheData"), theData_, Variant::I2(0));
    }

private:
    LabelElement *label_;
    TimerElement *timer_;
    float value_ = 0;
    Variant theData_;
};

QUORVEL_REGISTER_CONTROL(CtlComm, kMembers);

}  // namespace probe
