/*
 * Tests the control frame through CtlTest: dispatch by id and name, error numbers reaching the
 * host, by-reference arguments in methods and events, refusal of read-only puts, the order of
 * life-cycle hooks, saving and loading, the fixed extent, interface identities, font fallback,
 * twip conversion and library pictures. Fixture builds a fresh CtlTest on a user-mode site and
 * starts it. Its ControlRef releases the control after each test, and its Get, Put and PutFails
 * helpers invoke by id and fail the test on an unexpected result.
 */
#include "test_control.h"

#include <frame/registry.h>
#include <frame/units.h>
#include <test_host.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::frame;
using namespace quorvel::frame::testing;
using quorvel::testhost::ControlRef;
using quorvel::testhost::TestSink;
using quorvel::testhost::TestSite;

namespace {

struct Fixture : ::testing::Test {
    TestSite site{true};
    ControlRef control;
    CtlTest *test = nullptr;

    void SetUp() override {
        // The log is static and shared by every CtlTest, so it is cleared first; otherwise entries
        // such as "destroyed" from the previous test would remain.
        CtlTest::Log().clear();
        test = new CtlTest(TestRow(), &site);
        // control takes the reference the new object holds; test is the same object typed as
        // CtlTest, for reaching redraws and label1.
        control.p = test;
        ErrorInfo error;
        // The hook log in HooksRunInOrder shows that Start runs Initialize and Resize only;
        // InitNew or Load is left to each test.
        ASSERT_TRUE(test->Start(&error)) << error.description.toStdString();
    }

    ErrorInfo PutFails(DispId id, Variant v) {
        ErrorInfo error;
        // A put yields no value, so no result pointer is passed.
        EXPECT_FALSE(control->Invoke(id, InvokeKind::PropertyPut, &v, 1, nullptr, &error));
        return error;
    }
    Variant Get(DispId id) {
        Variant out;
        ErrorInfo error;
        EXPECT_TRUE(control->Invoke(id, InvokeKind::PropertyGet, nullptr, 0, &out, &error))
            << error.description.toStdString();
        return out;
    }
    void Put(DispId id, Variant v) {
        ErrorInfo error;
        EXPECT_TRUE(control->Invoke(id, InvokeKind::PropertyPut, &v, 1, nullptr, &error))
            << error.description.toStdString();
    }
};

using ControlDispatch = Fixture;

TEST_F(ControlDispatch, NamesMatchWithoutRegardToCase) {
    EXPECT_EQ(control->IdOfName(QStringLiteral("Value")), kValue);
    EXPECT_EQ(control->IdOfName(QStringLiteral("VALUE")), kValue);
    EXPECT_EQ(control->IdOfName(QStringLiteral("max")), kMax);
    EXPECT_EQ(control->IdOfName(QStringLiteral("Question")), DispIdUnknown);  // events are not members to call
    EXPECT_EQ(control->IdOfName(QStringLiteral("Nope")), DispIdUnknown);
}

TEST_F(ControlDispatch, PutStoresThenAnnouncesUnderTheStoredKey) {
    // An R8 put reads back as an R4 and an I2 put as an R4 300. Caption's put announces nothing,
    // so only the two numeric puts appear in Changes and count as redraws. MAX is announced under
    // the key its put binding passes, not under the member name Max.
    Put(kValue, Variant::R8(12.5));
    Put(kMax, Variant::I2(300));
    Put(kCaption, Variant::Str(QStringLiteral("x")));
    EXPECT_EQ(Get(kValue), Variant::R4(12.5f));
    EXPECT_EQ(Get(kMax), Variant::R4(300));
    EXPECT_EQ(site.Changes(), (QStringList{QStringLiteral("Value"), QStringLiteral("MAX")}));
    EXPECT_EQ(test->redraws, 2);
}

TEST_F(ControlDispatch, ErrorsReachTheHostWithTheirNumbers) {
    struct Case {
        const char *what;
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        int32_t number;
    } cases[] = {
        {"unknown member", 0x60039999, InvokeKind::Method, {}, err::NotSupported},
        {"division by zero", kDivide, InvokeKind::Method, {Variant::R8(1), Variant::R8(0)}, err::DivisionByZero},
        {"zero by zero", kDivide, InvokeKind::Method, {Variant::R8(0), Variant::R8(0)}, err::Overflow},
        {"type mismatch", kDivide, InvokeKind::Method, {Variant::Str(QStringLiteral("a")), Variant::R8(1)},
         err::TypeMismatch},
        {"too few arguments", kDivide, InvokeKind::Method, {Variant::R8(1)}, err::WrongArgumentCount},
        {"put without a value", kValue, InvokeKind::PropertyPut, {}, err::WrongArgumentCount},
        {"float overflow on put", kValue, InvokeKind::PropertyPut, {Variant::R8(1e300)}, err::Overflow},
        {"put on a method", kDivide, InvokeKind::PropertyPut, {Variant::R8(1)}, err::NotSupported},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ErrorInfo error;
        Variant result;
        // Each case must fail with its own number and a non-empty description.
        EXPECT_FALSE(control->Invoke(c.id, c.kind, c.args.data(), static_cast<int32_t>(c.args.size()), &result, &error));
        EXPECT_EQ(error.number, c.number);
        EXPECT_FALSE(error.description.isEmpty());
    }
    EXPECT_EQ(Get(kValue), Variant::R4(0));  // the failed put stored nothing
    EXPECT_TRUE(site.Changes().isEmpty());
}

TEST_F(ControlDispatch, ArgumentsAreByReference) {
    Variant n = Variant::I2(21);
    ErrorInfo error;
    // Twice writes its result back into n, so 21 becomes 42 in the caller's variable.
    ASSERT_TRUE(control->Invoke(kTwice, InvokeKind::Method, &n, 1, nullptr, &error));
    EXPECT_EQ(n, Variant::I2(42));
    n = Variant::I2(20000);
    // 20000 times 2 is 40000, which is above the 16-bit maximum of 32767, so narrowing fails with
    // Overflow.
    EXPECT_FALSE(control->Invoke(kTwice, InvokeKind::Method, &n, 1, nullptr, &error));
    EXPECT_EQ(error.number, err::Overflow);
    EXPECT_EQ(n, Variant::I2(20000));  // the overflow ended the call before the write
}

TEST_F(ControlDispatch, ReadOnlyPutIsRefusedInBothModesAndChangesNothing) {
    struct Case {
        bool userMode;
        int32_t number;
    } cases[] = {{false, err::SetNotPermitted}, {true, err::SetNotSupportedAtRuntime}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userMode ? "running" : "design");
        site.SetUserMode(c.userMode);
        EXPECT_EQ(PutFails(kTheData, Variant::I2(7)).number, c.number);
        // TheData still reads I2 0 and nothing was announced, in either mode.
        EXPECT_EQ(Get(kTheData), Variant::I2(0));
        EXPECT_TRUE(site.Changes().isEmpty());
    }
}

TEST_F(ControlDispatch, EventsCarryByReferenceArgumentsBackToTheControl) {
    Variant result;
    ErrorInfo error;
    ASSERT_TRUE(control->Invoke(kAsk, InvokeKind::Method, nullptr, 0, &result, &error));
    EXPECT_EQ(result, Variant::Str(QStringLiteral("?")));  // nobody connected: the argument stays

    TestSink sink;
    // The answer writes into the by-reference argument after the sink has recorded it, so Ask
    // returns "yes" while the recorded event still shows "?".
    sink.SetAnswer([](const QString &name, std::span<Variant> args) {
        if (name == QLatin1String("Question")) args[0] = Variant::Str(QStringLiteral("yes"));
    });
    control->Advise(&sink);
    ASSERT_TRUE(control->Invoke(kAsk, InvokeKind::Method, nullptr, 0, &result, &error));
    EXPECT_EQ(result, Variant::Str(QStringLiteral("yes")));
    ASSERT_EQ(sink.Events().size(), 1u);
    EXPECT_EQ(sink.Events()[0].dispid, kQuestion);
    EXPECT_EQ(sink.Events()[0].name, QStringLiteral("Question"));
    EXPECT_EQ(sink.Events()[0].args[0], Variant::Str(QStringLiteral("?")));
    // Disconnects the local sink before it goes out of scope at the end of the test.
    control->Advise(nullptr);
}

TEST_F(ControlDispatch, ReleasedFromItsOwnEventTheControlEndsAfterTheCall) {
    struct Releaser : IEventSink {
        IControl *c;
        void OnEvent(IControl *, DispId, const QString &, Variant *, int32_t) override { c->Release(); }
    } releaser;
    // The releaser is given the fixture's only reference, so its Release inside the event drops
    // the count to zero.
    releaser.c = control.p;
    control->Advise(&releaser);
    const int alive = LiveObjects();
    Variant result;
    ErrorInfo error;
    EXPECT_TRUE(control->Invoke(kAsk, InvokeKind::Method, nullptr, 0, &result, &error));
    // Cleared so the fixture's ControlRef does not release a second time.
    control.p = nullptr;  // the sink gave up the last reference
    // The control is still alive when Invoke returns, because Ask touches it after the handler.
    EXPECT_EQ(LiveObjects(), alive);
    // Only once posted events are delivered does the deferred deletion run: one fewer live object,
    // with "destroyed" as the last log entry.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(LiveObjects(), alive - 1);
    EXPECT_EQ(CtlTest::Log().back(), "destroyed");
}

using ControlLifeCycle = Fixture;

TEST_F(ControlLifeCycle, HooksRunInOrderAndPropertiesStartOnce) {
    ErrorInfo error;
    // InitNew succeeds once. After that, Load and a second InitNew are refused because properties
    // have already started, while Save may repeat. That is why the log has one InitProperties, no
    // ReadProperties and two WriteProperties.
    ASSERT_TRUE(control->InitNew(&error));
    quorvel::PropertyStore bag;
    EXPECT_FALSE(control->Load(bag, &error));
    EXPECT_FALSE(control->InitNew(&error));
    EXPECT_TRUE(control->Save(bag, &error));
    EXPECT_TRUE(control->Save(bag, &error));
    // Released by hand so that Terminate and the destructor land in the log before it is checked;
    // p is cleared so the fixture does not release again.
    control->Release();
    control.p = nullptr;
    EXPECT_EQ(CtlTest::Log(), (std::vector<std::string>{"Initialize", "Resize", "InitProperties", "WriteProperties",
                                                         "WriteProperties", "Terminate", "destroyed"}));
}

TEST_F(ControlLifeCycle, SaveSkipsValuesEqualToTheirDefaults) {
    ErrorInfo error;
    ASSERT_TRUE(control->InitNew(&error));
    // Caption is still empty, which equals its empty default, so Value is the only key written.
    Put(kMax, Variant::I2(0));  // equals the save default 16-bit 0 after conversion
    quorvel::PropertyStore bag;
    ASSERT_TRUE(control->Save(bag, &error));
    EXPECT_EQ(bag.Keys(), QStringList{QStringLiteral("Value")});  // no default: stored even at 0
    // 0.5 differs from 0 and the caption is no longer empty, so all three are written, in the
    // order of the Write calls.
    Put(kMax, Variant::R4(0.5f));
    Put(kCaption, Variant::Str(QStringLiteral("温度")));
    quorvel::PropertyStore bag2;
    ASSERT_TRUE(control->Save(bag2, &error));
    EXPECT_EQ(bag2.Keys(), (QStringList{QStringLiteral("Value"), QStringLiteral("MAX"), QStringLiteral("Caption")}));
}

TEST_F(ControlLifeCycle, LoadAppliesDefaultsAndNeverAnnounces) {
    quorvel::PropertyStore empty;
    ErrorInfo error;
    // Loading an empty store runs ReadProperties with its fallbacks. Fields are assigned directly
    // rather than through the put bindings, so nothing is announced.
    ASSERT_TRUE(control->Load(empty, &error));
    EXPECT_EQ(Get(kValue), Variant::R4(0));
    EXPECT_EQ(Get(kMax), Variant::R4(100));
    EXPECT_EQ(Get(kCaption), Variant::Str(QStringLiteral("default")));
    EXPECT_TRUE(site.Changes().isEmpty());
    EXPECT_EQ(test->label1->Caption(), QStringLiteral("default"));
}

TEST_F(ControlLifeCycle, FailedLoadKeepsFieldsAssignedBeforeTheFault) {
    quorvel::PropertyStore bag;
    // Value is read first and keeps 5. The text "high" for MAX fails conversion with TypeMismatch,
    // so max_ keeps its initial 0, since no InitNew ran.
    bag.Store(QStringLiteral("Value"), Variant::R4(5));
    bag.Store(QStringLiteral("MAX"), Variant::Str(QStringLiteral("high")));
    ErrorInfo error;
    EXPECT_FALSE(control->Load(bag, &error));
    EXPECT_EQ(error.number, err::TypeMismatch);
    EXPECT_EQ(Get(kValue), Variant::R4(5));
    EXPECT_EQ(Get(kMax), Variant::R4(0));
}

TEST_F(ControlLifeCycle, StoreRoundTripGivesTheSameValuesBack) {
    ErrorInfo error;
    ASSERT_TRUE(control->InitNew(&error));
    // 0.1f has no exact binary form; the round trip must still give back the identical Single.
    Put(kValue, Variant::R4(0.1f));
    Put(kMax, Variant::R4(250));
    quorvel::PropertyStore bag;
    ASSERT_TRUE(control->Save(bag, &error));

    // A second control on the same site, started like the fixture's, loads what the first one
    // saved.
    auto *second = new CtlTest(TestRow(), &site);
    ControlRef other(second);
    ASSERT_TRUE(second->Start(&error));
    ASSERT_TRUE(other->Load(bag, &error));
    Variant v;
    ASSERT_TRUE(other->Invoke(kValue, InvokeKind::PropertyGet, nullptr, 0, &v, &error));
    EXPECT_EQ(v, Variant::R4(0.1f));
    ASSERT_TRUE(other->Invoke(kMax, InvokeKind::PropertyGet, nullptr, 0, &v, &error));
    EXPECT_EQ(v, Variant::R4(250));
}

TEST_F(ControlLifeCycle, ResizeHoldsTheFixedSize) {
    int32_t w = 0, h = 0;
    // The extent comes from the class row in twips: 1500 by 555, which is 100 by 37 pixels at 15
    // twips per pixel.
    control->GetExtent(&w, &h);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 555);
    ErrorInfo error;
    // SetExtent reports success, but Resize restores the fixed size in both twips and widget
    // pixels.
    ASSERT_TRUE(control->SetExtent(4000, 100, &error));
    control->GetExtent(&w, &h);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 555);
    EXPECT_EQ(control->Widget()->size(), QSize(100, 37));
}

TEST_F(ControlLifeCycle, InterfacesIncludingEarlierIdentities) {
    // Current and earlier dispatch identities and the event identity are supported; the class id
    // is not an interface.
    EXPECT_TRUE(control->Supports(TestRow().dispatchIid));
    EXPECT_TRUE(control->Supports(TestRow().eventIid));
    EXPECT_TRUE(control->Supports(TestRow().earlierDispatchIids[0]));
    EXPECT_FALSE(control->Supports(TestRow().classId));
}

TEST_F(ControlLifeCycle, SongFaceCaptionsResolveToAnInstalledSongFace) {
    // Any control may caption in "宋体"; the host's sans fallback would not fit the labels.
    for (const char *face : {"宋体", "新宋体"}) {
        // The result depends on the fonts installed: each face must resolve to a family starting
        // with "AR PL UMing".
        const QFontInfo info(QFont(QString::fromUtf8(face), 12));
        EXPECT_TRUE(info.family().startsWith(QStringLiteral("AR PL UMing"))) << face << " -> "
                                                                             << info.family().toStdString();
    }
}

TEST(Units, TwipsLandOnTheNearestPixel) {
    struct Case {
        double twips;
        int pixels;
    } cases[] = {{0, 0}, {15, 1}, {7, 0}, {8, 1}, {22.5, 2}, {37.5, 2}, {52.5, 4}, {555, 37}, {-22.5, -2}, {2025, 135}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(TwipsToPixels(c.twips), c.pixels);
        // Going back gives whole pixels times 15, e.g. 37.5 twips gives 2 px, which gives 30
        // twips.
        EXPECT_EQ(PixelsToTwips(TwipsToPixels(c.twips)), c.pixels * 15);
    }
}

TEST(LibraryPictures, OnlyTheNineToolboxNumbersExist) {
    TestSite site;
    ControlRef c(new CtlTest(TestRow(), &site));
    // c holds a CtlTest, so the downcast reaches LibraryPicture.
    auto *test = static_cast<CtlTest *>(c.get());
    // 30000 through 30008 inclusive are nine numbers, each a 16 by 15 picture at 24 bits.
    for (int n = 30000; n <= 30008; ++n) {
        SCOPED_TRACE(n);
        const QImage img = test->LibraryPicture(n);
        EXPECT_EQ(img.size(), QSize(16, 15));
        EXPECT_EQ(img.depth(), 24);
    }
    // Zero, negatives and the numbers just outside the range throw RuntimeError with
    // ResourceNotFound.
    for (int n : {0, 29999, 30009, -1}) {
        SCOPED_TRACE(n);
        try {
            (void)test->LibraryPicture(n);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.number(), err::ResourceNotFound);
        }
    }
}

}  // namespace
