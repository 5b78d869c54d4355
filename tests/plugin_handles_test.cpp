// The handle operations: the host's suite when it is usable, the 'FOTO'
// emulation otherwise.
#include <ostream>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/PluginTestHost.h"

namespace {
// The allocation countdown is state outside the fixture that outlives a test, so it is switched
// off with -1 both before and after. Otherwise a test that stops early could make the next one run
// out of memory.
class PluginHandles : public ::testing::Test {
  protected:
    void SetUp() override { FailMovableAllocationAfter(-1); }
    void TearDown() override { FailMovableAllocationAfter(-1); }
    PluginHost host{plugInModeGrayScale, 1, 4, 4};
};

// Suites that fail the usability test, each by one field.
struct SuiteCase {
    const char* what;
    void (*spoil)(HandleProcs&);
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.what; }

class UnusableSuite : public PluginHandles, public ::testing::WithParamInterface<SuiteCase> {};

// One spoiled field has to send the whole life of a handle, from allocation to release, through
// the emulation. The procs that are still set must stay uncalled too, which the zero counters at
// the end show.
TEST_P(UnusableSuite, FallsBackToTheEmulation) {
    GetParam().spoil(host.handleProcs);
    const HandleProcs* procs = &host.handleProcs;
    EXPECT_FALSE(HandleSuiteUsable(procs));
    Handle h = AllocHandle(procs, 30);
    ASSERT_NE(h, nullptr);
    // The handle is itself the address of the emulated record, so the tag can be read straight
    // through it.
    EXPECT_EQ(reinterpret_cast<EmulatedHandleRecord*>(h)->tag, kEmulatedHandleTag);
    EXPECT_EQ(LockHandle(procs, h, true), HandleData(h));
    UnlockHandle(procs, h);
    FreeHandle(procs, h);
    EXPECT_EQ(host.newCalls + host.lockCalls + host.unlockCalls, 0);
    EXPECT_TRUE(host.disposed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    , UnusableSuite,
    ::testing::Values(SuiteCase{"Version2", [](HandleProcs& p) { p.handleProcsVersion = 2; }},
                      SuiteCase{"Version0", [](HandleProcs& p) { p.handleProcsVersion = 0; }},
                      SuiteCase{"SixProcs", [](HandleProcs& p) { p.numHandleProcs = 6; }},
                      SuiteCase{"NullNew", [](HandleProcs& p) { p.newProc = nullptr; }},
                      SuiteCase{"NullDispose", [](HandleProcs& p) { p.disposeProc = nullptr; }},
                      SuiteCase{"NullGetSize", [](HandleProcs& p) { p.getSizeProc = nullptr; }},
                      SuiteCase{"NullSetSize", [](HandleProcs& p) { p.setSizeProc = nullptr; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PluginHandles, NullSuiteUsesTheEmulation) {
    EXPECT_FALSE(HandleSuiteUsable(nullptr));
    Handle h = AllocHandle(nullptr, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LockHandle(nullptr, h, false), HandleData(h));
    FreeHandle(nullptr, h);
}

TEST_F(PluginHandles, UsableSuiteIsCalled) {
    host.handleProcs.numHandleProcs = int16_t(-1);  // 65535 procs, counted unsigned
    const HandleProcs* procs = &host.handleProcs;
    EXPECT_TRUE(HandleSuiteUsable(procs));
    Handle h = AllocHandle(procs, 12);
    // Stop here if the handle is not the host's, because the calls below hand it to the host's
    // procs.
    ASSERT_EQ(host.liveHandles.count(h), 1u);
    EXPECT_EQ(LockHandle(procs, h, true), HandleData(h));
    UnlockHandle(procs, h);
    FreeHandle(procs, h);
    EXPECT_EQ(host.newCalls, 1);
    EXPECT_EQ(host.lockCalls, 1);
    EXPECT_EQ(host.unlockCalls, 1);
    EXPECT_EQ(host.disposed, std::vector<Handle>{h});
}

TEST_F(PluginHandles, EmulatedHandleHoldsZeroedDataAndTheTag) {
    Handle h = AllocEmulatedHandle(30);
    ASSERT_NE(h, nullptr);
    // The data address fills a pointer-sized word; the tag follows it.
    uint32_t tag;
    // The offset is the pointer size, 8 bytes in a 64-bit build and 4 in a 32-bit one. The literal
    // compared next pins the tag's value independently of kEmulatedHandleTag.
    std::memcpy(&tag, reinterpret_cast<const char*>(h) + sizeof(void*), 4);
    EXPECT_EQ(tag, 0x464F544Fu);
    auto* data = static_cast<const uint8_t*>(HandleData(h));
    ASSERT_NE(data, nullptr);
    // The data has an address of its own apart from the record, which is why making a handle takes
    // two allocations.
    EXPECT_NE(static_cast<const void*>(data), static_cast<const void*>(h));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 30), std::vector<uint8_t>(30, 0));
    // Locking gives the data, not the master record; unlocking leaves it in place.
    EXPECT_EQ(LockHandle(nullptr, h, true), data);
    UnlockHandle(nullptr, h);
    EXPECT_EQ(HandleData(h), data);
    EXPECT_EQ(reinterpret_cast<EmulatedHandleRecord*>(h)->tag, kEmulatedHandleTag);
    FreeEmulatedHandle(h);
    FreeEmulatedHandle(nullptr);
}

TEST_F(PluginHandles, EmulationFailsCleanlyWhenMemoryRunsOut) {
    // 0 makes the first allocation fail; 1 lets it through and fails the second, so both steps of
    // making a handle are covered. Either failure has to come back as null.
    for (int failAfter : {0, 1}) {
        FailMovableAllocationAfter(failAfter);
        EXPECT_EQ(AllocEmulatedHandle(30), nullptr) << failAfter;
    }
    FailMovableAllocationAfter(-1);
    // With the injected failure off, the null here comes from the negative size alone.
    EXPECT_EQ(AllocEmulatedHandle(-1), nullptr);
}
}  // namespace
