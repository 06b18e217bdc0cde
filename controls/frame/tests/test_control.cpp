/*
 * Defines CtlTest, the frame's test control. It has a member table naming each property, method
 * and event with its id, the class row it registers under, and bindings from each id to a lambda
 * over its private fields. Life-cycle hooks append to a static log that the tests read after the
 * instance is gone.
 */
#include "test_control.h"

#include <frame/arith.h>

namespace quorvel::frame::testing {

namespace {
const ParamInfo kTwiceParams[] = {{"N", "Integer", true}};
const ParamInfo kDivideParams[] = {{"A", "Double", false}, {"B", "Double", false}};
const ParamInfo kQuestionParams[] = {{"Answer", "String", true}};
// Each property is listed twice under one id, once as Get and once as Put. Question is an Event,
// and IdOfName does not resolve it.
const MemberInfo kMembers[] = {
    {"Value", kValue, MemberKind::Get, "Single", {}, "The reading"},
    {"Value", kValue, MemberKind::Put, "Single", {}, "The reading"},
    {"Max", kMax, MemberKind::Get, "Single", {}, "Upper limit"},
    {"Max", kMax, MemberKind::Put, "Single", {}, "Upper limit"},
    {"TheData", kTheData, MemberKind::Get, "Variant", {}, "Read-only data"},
    {"TheData", kTheData, MemberKind::Put, "Variant", {}, "Refused"},
    {"Caption", kCaption, MemberKind::Get, "String", {}, "Text"},
    {"Caption", kCaption, MemberKind::Put, "String", {}, "Text"},
    {"Twice", kTwice, MemberKind::Method, "", kTwiceParams, "Doubles N in place"},
    {"Divide", kDivide, MemberKind::Method, "Double", kDivideParams, "A / B"},
    {"Ask", kAsk, MemberKind::Method, "String", {}, "Asks the host"},
    {"Question", kQuestion, MemberKind::Event, "", kQuestionParams, "Asks the host for an answer"},
};
}  // namespace

const ClassRow &TestRow() {
    // The last two numbers are the fixed extent in twips that GetExtent reports: 1500 by 555.
    static const ClassRow row{"CtlTest",
                              Guid::fromLiteral("{11111111-2222-3333-4444-555555555555}"),
                              Guid::fromLiteral("{11111111-2222-3333-4444-555555555556}"),
                              Guid::fromLiteral("{11111111-2222-3333-4444-555555555557}"),
                              {Guid::fromLiteral("{11111111-2222-3333-4444-555555555558}")},
                              {},
                              0x20191,
                              30006,
                              1500,
                              555};
    return row;
}

std::vector<std::string> &CtlTest::Log() {
    // A function-local static, so it outlives every CtlTest and still holds "destroyed" after the
    // destructor.
    static std::vector<std::string> log;
    return log;
}

CtlTest::CtlTest(const ClassRow &row, IHostSite *site) : Control(row, site) {
    SetMembers(kMembers);
    // The stretched image covers the whole fixed 1500 by 555 twip area.
    image1 = AddElement<ImageElement>(QStringLiteral("Image1"));
    image1->Move(0, 0, 1500, 555);
    image1->SetStretch(true);
    label1 = AddElement<LabelElement>(QStringLiteral("Label1"));
    timer1 = AddInvisibleElement<TimerElement>(QStringLiteral("Timer1"));

    BindGet(kValue, [this] { return Variant::R4(value_); });
    BindPut(kValue, [this](const Variant &v) {
        // Conversion comes first: an R8 1e300 fails here with Overflow, so nothing is stored,
        // announced or counted.
        value_ = v.toR4();
        PropertyChanged(QStringLiteral("Value"));
        ++redraws;
    });
    BindGet(kMax, [this] { return Variant::R4(max_); });
    BindPut(kMax, [this](const Variant &v) {
        max_ = v.toR4();
        // Announced as "MAX", the same key used by ReadProperties and WriteProperties.
        PropertyChanged(QStringLiteral("MAX"));
        ++redraws;
    });
    BindGet(kTheData, [this] { return theData_; });
    // Every put is refused; the test expects a different error number in design mode than in
    // running mode.
    BindPut(kTheData, [this](const Variant &) { RefuseReadOnlyPut(); });
    BindGet(kCaption, [this] { return Variant::Str(caption_); });
    BindPut(kCaption, [this](const Variant &v) {
        caption_ = v.toString();
        label1->SetCaption(caption_);
    });
    BindMethod(kTwice, [](std::span<Variant> a) {
        // The doubling is done in 32 bits and then narrowed: 21 gives 42, but 20000 gives 40000,
        // which fails toI2 with Overflow before a[0] is written.
        a[0] = Variant::I2(Variant::I4(a[0].toI2() * 2).toI2());
        return Variant();
    });
    // CheckedDivide makes 1/0 fail with DivisionByZero and 0/0 with Overflow.
    BindMethod(kDivide, [](std::span<Variant> a) { return Variant::R8(CheckedDivide(a[0].toR8(), a[1].toR8())); });
    BindMethod(kAsk, [this](std::span<Variant>) {
        Variant args[] = {Variant::Str(QStringLiteral("?"))};
        // The argument is by reference, so a handler may replace args[0] before it is read back
        // below.
        RaiseEvent(kQuestion, args);
        caption_ = args[0].toString();  // touches the control after the host's handler returned
        return args[0];
    });
}

CtlTest::~CtlTest() { Log().push_back("destroyed"); }

void CtlTest::Initialize() { Log().push_back("Initialize"); }
void CtlTest::InitProperties() {
    Log().push_back("InitProperties");
    // Only max_ gets a starting value; value_ stays 0 and caption_ stays empty.
    max_ = 100;
}
void CtlTest::ReadProperties(PropertyReader &in) {
    Log().push_back("ReadProperties");
    value_ = in.Read(QStringLiteral("Value")).toR4();
    // A missing MAX falls back to 100 and a missing Caption to "default"; Value has no fallback.
    // Reads run in order, so a fault at MAX leaves value_ already assigned.
    max_ = in.Read(QStringLiteral("MAX"), Variant::R4(100)).toR4();
    caption_ = in.Read(QStringLiteral("Caption"), Variant::Str(QStringLiteral("default"))).toString();
    label1->SetCaption(caption_);
}
void CtlTest::WriteProperties(PropertyWriter &out) {
    Log().push_back("WriteProperties");
    out.Write(QStringLiteral("Value"), Variant::R4(value_));
    // Skipped when the value equals I2 0 after conversion, so an R4 0 is not written.
    out.Write(QStringLiteral("MAX"), Variant::R4(max_), Variant::I2(0));
    out.Write(QStringLiteral("Caption"), Variant::Str(caption_), Variant::Str(QString()));
}
void CtlTest::Resize() {
    Log().push_back("Resize");
    // The base Resize restores the fixed size.
    Control::Resize();
}
void CtlTest::Terminate() { Log().push_back("Terminate"); }

}  // namespace quorvel::frame::testing
