// The parameter dialog's state apart from its windows: what closing does to
// the block, and the one dialog a process shows at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/PreviewTestHost.h"
#include "ui/DialogSession.h"

namespace {

std::string Bytes(const FilterParameters& block) {
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// The dialog edits the block in place; every way out but OK puts back what
// was stored, and after any way out a control's last notification (an edit
// field losing the focus with a typed value) finds no field to write.
TEST(DialogSession, ClosingKeepsOrRestoresTheBlockAndEndsEditing) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "OK" : "cancel");
        PreviewHost host(plugInModeGrayScale, 1, 40, 30, 20, 10);
        ASSERT_TRUE(AllocPreviewBuffers(&host.instance));
        host.parameters.lines = 500;
        host.parameters.angle1 = 200;
        host.parameters.type = 5;
        const FilterParameters stored = host.parameters;
        DialogSession session{};
        OpenDialogSession(&session, &host.instance);
        // The dialog brings values into range and the user types.
        *EditableField(&session, DW_PARAMETER(lines)) = 120;
        *EditableField(&session, DW_PARAMETER(angle1)) = 7;
        *EditableField(&session, DW_PARAMETER(type)) = 0;
        const FilterParameters edited = host.parameters;
        CloseDialogSession(&session, confirmed);
        EXPECT_EQ(host.result, confirmed ? noErr : userCanceledErr);
        EXPECT_EQ(Bytes(host.parameters), Bytes(confirmed ? edited : stored));
        for (const ParameterInfo& info : kParameterTable) EXPECT_EQ(EditableField(&session, info), nullptr);
        EXPECT_EQ(host.instance.previewPixels, nullptr);
        EXPECT_EQ(host.instance.previewMask, nullptr);
    }
}

TEST(DialogSession, OneDialogAtATimeInTheProcess) {
    ASSERT_EQ(ClaimDialog(), DialogClaim::Claimed);
    EXPECT_EQ(ClaimDialog(), DialogClaim::HeldByThisThread);
    DialogClaim elsewhere = DialogClaim::Claimed;
    std::thread([&] { elsewhere = ClaimDialog(); }).join();
    EXPECT_EQ(elsewhere, DialogClaim::HeldByAnotherThread);
    ReleaseDialog();
    std::thread([&] {
        elsewhere = ClaimDialog();
        ReleaseDialog();
    }).join();
    EXPECT_EQ(elsewhere, DialogClaim::Claimed);
}

// A dialog's scheduling state is its thread's: a render on another thread
// meanwhile never pumps messages or stops for it.
TEST(DialogSession, PreviewStateIsEachThreadsOwn) {
    PreviewState = StopRequested;
    int seen = -1;
    bool stopped = true;
    std::thread([&] {
        seen = PreviewState;
        stopped = PreviewYield();
    }).join();
    PreviewState = Idle;
    EXPECT_EQ(seen, Idle);
    EXPECT_FALSE(stopped);
}

}  // namespace
