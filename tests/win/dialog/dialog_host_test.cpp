// The real plug-in's parameter dialog under Wine, opened by dotwise's host
// with a displayPixels that keeps every paint, and worked from a second
// thread with window messages: captions, stored values, the edit-field and
// trackbar rules, the enabling rules, zoom, the stops of a running preview,
// panning, and the run after OK against the last preview.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/DisplayPixels.h"
#include "core/FilterParameters.h"
#include "tests/win/ExpectedLanguage.h"
#include "tests/win/dialog/DialogHarness.h"

namespace {
const ParameterInfo& Row(const char* field) {
    for (const ParameterInfo& info : kParameterTable)
        if (std::strcmp(info.field, field) == 0) return info;
    ADD_FAILURE() << "no field " << field;
    return kParameterTable[0];
}

Descriptor Settings(std::initializer_list<std::pair<const char*, int32_t>> values) {
    Descriptor items;
    for (const auto& value : values) {
        const ParameterInfo& info = Row(value.first);
        const DescriptorTypeID type = info.scriptKind == ScriptKind::Boolean ? typeBoolean : typeInteger;
        items.push_back({info.scriptKey, type, value.second, 0});
    }
    return items;
}

std::string Bytes(const FilterParameters& block) {
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

struct Caption {
    int id;
    std::wstring text;
};

// Every text the dialog shows when it opens, in the user's language.
std::vector<Caption> ExpectedCaptions(bool japanese) {
    std::vector<Caption> expected = {{0, kDialogTitle}, {1, L"OK"}, {kZoomLabel, L"100%"}, {1017, L"72.00"}};
    const std::vector<Caption> own =
        japanese ? std::vector<Caption>{{2, L"ｷｬﾝｾﾙ"}, {1009, L"オプション"}, {1043, L"アンチエイリアス"},
                                        {1044, L"濃度調整"}, {1027, L"ドット1"}, {1028, L"ドット2"}}
                 : std::vector<Caption>{{2, L"Cancel"}, {1009, L"Options"}, {1043, L"Anti-aliasing"},
                                        {1044, L"Tone"}, {1027, L"Round dots"}, {1028, L"Tiles"}};
    expected.insert(expected.end(), own.begin(), own.end());
    for (const ParameterInfo& info : kParameterTable) {
        const int id = info.control == ControlKind::CheckBox ? info.buttonIds[0] : info.labelId;
        if (id != 0) expected.push_back({id, Widen(japanese ? info.captionUtf8 : info.captionEnglish)});
    }
    return expected;
}

// Read back through the wide interfaces: right whatever the ANSI code page.
TEST(DialogHost, OpensWithTheCaptionsOfTheUsersLanguage) {
    if (const char* codePage = std::getenv("DOTWISE_EXPECT_ANSI_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), UINT(std::atoi(codePage)));
    }
    if (const char* problem = LanguageSetupProblem()) FAIL() << problem;
    const std::vector<Caption> expected = ExpectedCaptions(UserInterfaceIsJapanese());
    std::vector<std::wstring> shown;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.drive = [&](HWND window) {
        for (const Caption& caption : expected) shown.push_back(Text(window, caption.id));
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened) << "no dialog titled Dotwise 1.1.0 appeared";
    EXPECT_FALSE(dialog.leftOpen);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i].text) << "control " << expected[i].id;
    EXPECT_EQ(dialog.result, userCanceledErr);
}

// Every caption fits its control in the font the dialog gives it: labels
// their width, check boxes and radio buttons the width beside their box,
// group boxes the width between the frame's corners.
TEST(DialogHost, EveryCaptionFitsItsControl) {
    struct Fit {
        int id;
        std::wstring text;
        LONG needed, room;
    };
    std::vector<Fit> fits;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.drive = [&](HWND window) {
        for (const Caption& caption : ExpectedCaptions(UserInterfaceIsJapanese())) {
            if (caption.id == 0 || caption.id == 1017) continue;
            HWND control = Item(window, caption.id);
            RECT area;
            GetClientRect(control, &area);
            wchar_t className[16] = {0};
            GetClassNameW(control, className, 16);
            const LONG style = GetWindowLongW(control, GWL_STYLE);
            LONG reserved = 0;
            if (std::wstring(className) == L"Button") {
                const LONG kind = style & BS_TYPEMASK;
                reserved = kind == BS_GROUPBOX ? 16 : kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON ? 4
                                                                              : GetSystemMetrics(SM_CXMENUCHECK) + 4;
            }
            SIZE extent = {};
            HDC device = GetDC(control);
            HGDIOBJ previous = SelectObject(device, HGDIOBJ(Send(control, WM_GETFONT)));
            const std::wstring text = Text(window, caption.id);
            GetTextExtentPoint32W(device, text.c_str(), int(text.size()), &extent);
            SelectObject(device, previous);
            ReleaseDC(control, device);
            fits.push_back({caption.id, text, extent.cx + reserved, area.right - area.left});
        }
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    ASSERT_FALSE(fits.empty());
    for (const Fit& fit : fits)
        EXPECT_LE(fit.needed, fit.room) << "control " << fit.id << " \"" << std::string(fit.text.begin(), fit.text.end())
                                        << "\"";
}

// Every way out but OK puts back all thirty bytes, including the values the
// dialog brought into range when it opened; OK keeps them in range.
enum class CloseBy { CancelButton, Escape, CloseBox, Ok };

struct StoredCase {
    const char* name;
    CloseBy closeBy;
};

class StoredValues : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredValues, AreClampedWhenItOpensAndRestoredUnlessOK) {
    FilterParameters stored{};
    SetDefaultParameters(&stored, Fixed(72) << 16);
    stored.type = 5;
    stored.dpi = 1234;      // no control shows it
    stored.aaQuality = 1;
    stored.invert = 5;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.stored = &stored;
    dialog.playback = Settings({{"lines", 500}, {"density", -80}});  // played back, then clamped
    std::wstring linesText, densityText, aaText;
    int linesPosition = 0, densityPosition = 0;
    bool firstType = false, secondType = true, invertTicked = false;
    dialog.drive = [&](HWND window) {
        linesText = Text(window, Row("lines").editId);
        linesPosition = SliderPosition(window, Row("lines").sliderId);
        densityText = Text(window, Row("density").editId);
        densityPosition = SliderPosition(window, Row("density").sliderId);
        aaText = Text(window, Row("aaQuality").editId);
        firstType = Checked(window, 1027);
        secondType = Checked(window, 1028);
        invertTicked = Checked(window, 1030);
        // Changes of every kind, all to be undone by a cancel.
        SetText(window, Row("angle2").editId, L"17");
        MoveSlider(window, Row("scale").sliderId, 40);
        const size_t count = CaptureCount();
        Click(window, 1028);
        Click(window, 1022);
        // The changes' preview is painted before the dialog ends.
        WaitForHalftone(count, dialog.image);
        switch (GetParam().closeBy) {
            case CloseBy::CancelButton: Click(window, IDCANCEL); break;
            case CloseBy::Escape: PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0); break;
            case CloseBy::CloseBox: PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
            case CloseBy::Ok: Click(window, IDOK); break;
        }
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_FALSE(dialog.leftOpen);
    EXPECT_EQ(linesText, L"120");
    EXPECT_EQ(linesPosition, 120);
    EXPECT_EQ(densityText, L"-50");
    EXPECT_EQ(densityPosition, -50);
    EXPECT_EQ(aaText, L"2");
    EXPECT_TRUE(firstType);  // type 5 shows the first button
    EXPECT_FALSE(secondType);
    EXPECT_TRUE(invertTicked);
    ASSERT_TRUE(dialog.run.hasParameters);
    FilterParameters played = stored;
    played.lines = 500;
    played.density = -80;
    if (GetParam().closeBy != CloseBy::Ok) {
        EXPECT_EQ(dialog.result, userCanceledErr);
        EXPECT_EQ(Bytes(dialog.run.parameters), Bytes(played));
    } else {
        EXPECT_EQ(dialog.result, noErr);
        FilterParameters chosen = played;
        chosen.lines = 120;
        chosen.density = -50;
        chosen.aaQuality = 2;
        chosen.angle2 = 17;
        chosen.scale = 40;
        chosen.type = 1;
        chosen.antialias = 1;
        EXPECT_EQ(Bytes(dialog.run.parameters), Bytes(chosen));
    }
}

INSTANTIATE_TEST_SUITE_P(DialogHost, StoredValues,
                         testing::Values(StoredCase{"CancelButton", CloseBy::CancelButton},
                                         StoredCase{"Escape", CloseBy::Escape},
                                         StoredCase{"CloseBox", CloseBy::CloseBox}, StoredCase{"Ok", CloseBy::Ok}),
                         [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

// A value typed into an edit field and then cancelled, with the focus still
// in the field: the field loses the focus as the dialog ends, and nothing of
// what it holds may reach the restored block.
enum class CancelBy { Escape, AltF4, CloseBox, CancelButton };

struct TypedCase {
    const char* name;
    CancelBy cancelBy;
    const char* field;
};

class CancelAfterTyping : public testing::TestWithParam<TypedCase> {};

TEST_P(CancelAfterTyping, LeavesTheStoredBlock) {
    const TypedCase& c = GetParam();
    FilterParameters stored{};
    SetDefaultParameters(&stored, Fixed(72) << 16);
    stored.lines = 500;  // shown as 120
    stored.angle1 = 200;  // shown as 179
    const ParameterInfo& row = Row(c.field);
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.stored = &stored;
    bool typed = false, focused = false, boxFound = true;
    dialog.drive = [&](HWND window) {
        Focus(window, row.editId);
        focused = FocusedWindow(window) == Item(window, row.editId);
        Send(Item(window, row.editId), EM_SETSEL, 0, -1);
        TypeCharacter(window, row.editId, L'7');
        typed = Text(window, row.editId) == L"7";
        switch (c.cancelBy) {
            case CancelBy::Escape: PressKey(window, VK_ESCAPE); break;
            case CancelBy::AltF4: PressKey(window, VK_F4, true); break;
            case CancelBy::CloseBox: boxFound = ClickCloseBox(window); break;
            case CancelBy::CancelButton: Click(window, IDCANCEL); break;
        }
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(typed);
    ASSERT_TRUE(boxFound) << "no close box on the caption";
    EXPECT_FALSE(dialog.leftOpen);
    EXPECT_EQ(dialog.result, userCanceledErr);
    ASSERT_TRUE(dialog.run.hasParameters);
    EXPECT_EQ(Bytes(dialog.run.parameters), Bytes(stored));
    EXPECT_EQ(ParameterField(dialog.run.parameters, row), ParameterField(stored, row));
}

INSTANTIATE_TEST_SUITE_P(DialogHost, CancelAfterTyping,
                         testing::Values(TypedCase{"Escape", CancelBy::Escape, "angle1"},
                                         TypedCase{"AltF4", CancelBy::AltF4, "lines"},
                                         TypedCase{"CloseBox", CancelBy::CloseBox, "offsetX"},
                                         TypedCase{"CancelButton", CancelBy::CancelButton, "angle1"}),
                         [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

// Typing into the angle1 field: 2, 20, then 200 refused; the trackbar
// follows the accepted values and the field keeps the last one.
TEST(DialogHost, TypingTwoZeroZeroIntoAngle1StopsAt20) {
    const ParameterInfo& angle1 = Row("angle1");
    std::vector<std::wstring> texts;
    std::vector<int> positions;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.drive = [&](HWND window) {
        SetText(window, angle1.editId, L"");
        positions.push_back(SliderPosition(window, angle1.sliderId));
        for (wchar_t typed : {L'2', L'0', L'0'}) {
            TypeCharacter(window, angle1.editId, typed);
            texts.push_back(Text(window, angle1.editId));
            positions.push_back(SliderPosition(window, angle1.sliderId));
        }
        Click(window, IDOK);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"2", L"20", L"200"}));
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 20, 20}));  // cleared: 0 is in range
    EXPECT_EQ(dialog.result, noErr);
    EXPECT_EQ(dialog.run.parameters.angle1, 20);
}

// Text set into an edit field, and what the row holds afterwards.
struct EditCase {
    const char* field;
    const wchar_t* text;
    int16_t value;  // the trackbar's position and the field after OK
};

class EditField : public testing::TestWithParam<EditCase> {};

TEST_P(EditField, ReadsTheLeadingNumberWithinItsRange) {
    const EditCase& c = GetParam();
    const ParameterInfo& row = Row(c.field);
    std::wstring shown;
    int position = -999;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.playback = Settings({{"lines", 33}, {"offsetX", 9}, {"density", 7}});
    dialog.drive = [&](HWND window) {
        SetText(window, row.editId, c.text);
        shown = Text(window, row.editId);
        position = SliderPosition(window, row.sliderId);
        Click(window, IDOK);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_EQ(shown, c.text);  // the field keeps what was typed
    EXPECT_EQ(position, c.value);
    ASSERT_EQ(dialog.result, noErr);
    EXPECT_EQ(ParameterField(dialog.run.parameters, row), c.value);
}

INSTANTIATE_TEST_SUITE_P(DialogHost, EditField,
                         testing::Values(EditCase{"angle1", L"", 0},          // empty reads 0, in range
                                         EditCase{"lines", L"", 33},          // 0 is below 1: unchanged
                                         EditCase{"offsetX", L"-", 0},        // a lone sign reads 0
                                         EditCase{"lines", L"12ab", 12},      // letters after the number
                                         EditCase{"lines", L" 7", 7},         // leading space
                                         EditCase{"angle2", L"00000005", 0},  // only seven characters count
                                         EditCase{"density", L"-51", 7},      // below the range: unchanged
                                         EditCase{"offsetY", L"-100", -100}),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.field) + "_" + std::to_string(info.index);
                         });

// Every trackbar row: moving the thumb writes the number into its edit field
// and the field; the other rows stay as they were.
TEST(DialogHost, TrackbarMovesRewriteTheirEditFieldAndField) {
    struct Move {
        const ParameterInfo* row;
        int16_t position;
        std::wstring text;
    };
    std::vector<Move> moves;
    for (const ParameterInfo& info : kParameterTable)
        if (info.control == ControlKind::Slider && info.scriptKind != ScriptKind::None)
            moves.push_back({&info, int16_t(info.minimum + 1), L""});
    std::wstring aaBefore, aaAfter;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.playback = Settings({{"antialias", 1}});
    dialog.drive = [&](HWND window) {
        aaBefore = Text(window, Row("aaQuality").editId);
        MoveSlider(window, Row("density").sliderId, 5);
        aaAfter = Text(window, Row("aaQuality").editId);
        for (Move& move : moves) {
            MoveSlider(window, move.row->sliderId, move.position);
            move.text = Text(window, move.row->editId);
        }
        Click(window, IDOK);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_EQ(aaAfter, aaBefore);
    ASSERT_EQ(dialog.result, noErr);
    for (const Move& move : moves) {
        SCOPED_TRACE(move.row->field);
        EXPECT_EQ(move.text, std::to_wstring(move.position));
        EXPECT_EQ(ParameterField(dialog.run.parameters, *move.row), move.position);
    }
}

TEST(DialogHost, TypeAndAntialiasEnableTheirRows) {
    const int aaRow[] = {Row("aaQuality").labelId, Row("aaQuality").sliderId, Row("aaQuality").editId};
    std::vector<bool> aaAtStart, aaTicked, aaCleared;
    bool accurateAtStart = false, accurateType1 = true, accurateType0 = false;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.playback = Settings({{"antialias", 0}, {"accurateDensity", 1}});
    dialog.drive = [&](HWND window) {
        for (int id : aaRow) aaAtStart.push_back(Enabled(window, id));
        Click(window, 1022);
        for (int id : aaRow) aaTicked.push_back(Enabled(window, id));
        Click(window, 1022);
        for (int id : aaRow) aaCleared.push_back(Enabled(window, id));
        accurateAtStart = Enabled(window, 1026);
        Click(window, 1028);
        accurateType1 = Enabled(window, 1026);
        Click(window, 1027);
        Click(window, 1028);
        Click(window, 1027);
        accurateType0 = Enabled(window, 1026);
        Click(window, 1028);
        Click(window, IDOK);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_EQ(aaAtStart, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(aaTicked, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(aaCleared, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(accurateAtStart);
    EXPECT_FALSE(accurateType1);
    EXPECT_TRUE(accurateType0);
    ASSERT_EQ(dialog.result, noErr);
    EXPECT_EQ(dialog.run.parameters.type, 1);
    EXPECT_EQ(dialog.run.parameters.accurateDensity, 1);  // disabled, not changed
    EXPECT_EQ(dialog.run.parameters.antialias, 0);
}

// Eleven presses of "+" read 200 % to 1200 %; the twelfth changes neither the
// label nor the pane.
TEST(DialogHost, ZoomInGoesTo1200PercentAndNoFurther) {
    std::vector<std::wstring> labels;
    std::wstring afterTwelfth;
    size_t paintsBefore = 0, paintsAfter = 0;
    bool repainted = false;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.drive = [&](HWND window) {
        for (int press = 0; press < 11; ++press) {
            Click(window, kZoomIn);
            labels.push_back(Text(window, kZoomLabel));
        }
        repainted = WaitForHalftone(0, dialog.image) >= 0;
        paintsBefore = CaptureCount();
        Click(window, kZoomIn);
        afterTwelfth = Text(window, kZoomLabel);
        Sleep(500);  // a repaint, were one due, would come meanwhile
        paintsAfter = CaptureCount();
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    std::vector<std::wstring> expected;
    for (int percent = 200; percent <= 1200; percent += 100) expected.push_back(std::to_wstring(percent) + L"%");
    EXPECT_EQ(labels, expected);
    EXPECT_TRUE(repainted);
    EXPECT_EQ(afterTwelfth, L"1200%");
    EXPECT_EQ(paintsAfter, paintsBefore);
}

// The pane holds 8-bit samples whatever the image's depth, and its pixel map
// says so: each 16-bit image is shown in its 8-bit mode, which the host draws.
TEST(DialogHost, SixteenBitImagesPreviewInTheirEightBitModes) {
    struct Case {
        ColourModel model;
        int channels;
        int32_t shownMode;
    };
    for (const Case c : {Case{ColourModel::Gray, 1, plugInModeGrayScale}, Case{ColourModel::Rgb, 3, plugInModeRGBColor},
                         Case{ColourModel::Cmyk, 4, plugInModeCMYKColor}}) {
        DialogRun dialog;
        Image& image = dialog.image;
        image.format = FileFormat::Pam;
        image.model = c.model;
        image.width = 60;
        image.height = 40;
        image.channels = image.colourChannels = c.channels;
        image.bitsPerSample = 16;
        image.pixels.resize(size_t(image.width) * image.height * c.channels * 2);
        for (size_t i = 0; i < image.pixels.size() / 2; ++i) {
            const uint16_t sample = uint16_t(20000 + i * 7919 % 25000);
            std::memcpy(&image.pixels[2 * i], &sample, 2);
        }
        dialog.drive = [](HWND window) {
            WaitForCapture(0);
            Click(window, IDCANCEL);
        };
        RunDialog(&dialog);
        ASSERT_TRUE(dialog.opened);
        ASSERT_GT(CaptureCount(), 0u) << c.channels;
        PaneCapture shown = CaptureAt(0);
        EXPECT_EQ(shown.imageMode, c.shownMode);
        EXPECT_EQ(shown.colBytes, c.channels);
        PSPixelMap map = {};
        map.version = 1;
        map.bounds = VRect{0, 0, shown.height, shown.width};
        map.imageMode = shown.imageMode;
        map.rowBytes = shown.width * shown.colBytes;
        map.colBytes = shown.colBytes;
        map.planeBytes = 1;
        map.baseAddr = shown.pixels.data();
        std::vector<uint8_t> bgr;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(PixelMapToBgr(map, map.bounds, &bgr, &width, &height)) << c.channels;
    }
}


// Zooming out stops at the first level at which the whole image fits the
// pane: beyond it the pane would show the same image smaller and smaller.
TEST(DialogHost, ZoomOutStopsWhereTheWholeImageFits) {
    for (const int width : {60, 600}) {
        SCOPED_TRACE(width);
        const int height = width * 2 / 3;
        std::vector<std::wstring> labels;
        RECT pane = {};
        DialogRun dialog;
        dialog.image = TestImage(width, height);
        dialog.drive = [&](HWND window) {
            GetWindowRect(Item(window, kPane), &pane);
            for (int press = 0; press < 20; ++press) {
                Click(window, kZoomOut);
                labels.push_back(Text(window, kZoomLabel));
            }
            Click(window, IDCANCEL);
        };
        RunDialog(&dialog);
        ASSERT_TRUE(dialog.opened);
        const int paneWidth = pane.right - pane.left, paneHeight = pane.bottom - pane.top;
        ASSERT_GT(paneWidth, 0);
        const int fits = std::max({1, (width + paneWidth - 1) / paneWidth, (height + paneHeight - 1) / paneHeight});
        std::vector<std::wstring> expected;
        for (int press = 0; press < 20; ++press) {
            const int level = std::min(2 + press, fits);
            expected.push_back(std::to_wstring((200 + level) / (2 * level)) + L"%");
        }
        EXPECT_EQ(labels, expected);
    }
}

// The disabled resolution field shows every digit of its number.
TEST(DialogHost, TheResolutionFieldShowsItsWholeNumber) {
    std::wstring text;
    SIZE extent = {};
    RECT shown = {};
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.resolution = Fixed(300) << 16;
    dialog.drive = [&](HWND window) {
        HWND field = Item(window, DW_PARAMETER(dpi).editId);
        text = Text(window, DW_PARAMETER(dpi).editId);
        Send(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
        HDC device = GetDC(field);
        HGDIOBJ previous = SelectObject(device, HGDIOBJ(Send(field, WM_GETFONT)));
        GetTextExtentPoint32W(device, text.c_str(), int(text.size()), &extent);
        SelectObject(device, previous);
        ReleaseDC(field, device);
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_EQ(text, L"300.00");
    EXPECT_LE(extent.cx, shown.right - shown.left) << "the field shows " << shown.right - shown.left
                                                    << " pixels of a " << extent.cx << "-pixel text";
}

// Every trackbar's thumb stands where its position is along the channel,
// the offsets and the density at 0 in the middle of theirs.
TEST(DialogHost, TrackbarThumbsStandAtTheirPositions) {
    struct Thumb {
        const ParameterInfo* row;
        int position;
        double along;  // the thumb's centre, 0 at the channel's left end, 1 at its right
    };
    std::vector<Thumb> thumbs;
    DialogRun dialog;
    dialog.image = TestImage(60, 40);
    dialog.playback = Settings({{"antialias", 1}});
    dialog.drive = [&](HWND window) {
        for (const ParameterInfo& info : kParameterTable) {
            if (info.control != ControlKind::Slider || info.scriptKind == ScriptKind::None) continue;
            HWND slider = Item(window, info.sliderId);
            RECT channel = {}, thumb = {};
            Send(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
            Send(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
            const double centre = (thumb.left + thumb.right) / 2.0;
            thumbs.push_back({&info, SliderPosition(window, info.sliderId),
                              (centre - channel.left) / double(std::max(1L, channel.right - channel.left))});
        }
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    ASSERT_EQ(thumbs.size(), 10u);
    for (const Thumb& thumb : thumbs) {
        SCOPED_TRACE(thumb.row->field);
        const double expected = double(thumb.position - thumb.row->minimum) / (thumb.row->maximum - thumb.row->minimum);
        EXPECT_NEAR(thumb.along, expected, 0.15);
    }
}

// Full passes that last about two seconds on every machine and in both
// builds, for what must happen inside a pass: the slow host holds each one,
// and the settings (the finest anti-aliasing on an image larger than the
// pane) leave it plenty of checkpoints to hold while they render quickly
// whichever way the renderer goes, so that the hold is most of the pass.
void UseSlowPasses(DialogRun* dialog) {
    dialog->image = TestImage(600, 400);
    dialog->resolution = Fixed(300) << 16;
    dialog->playback = Settings({{"lines", 10}, {"antialias", 1}, {"aaQuality", 16}});
    dialog->slowHost = true;
}

HCURSOR PointerShown() {
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

TEST(DialogHost, ShowsTheUnfilteredViewBeforeTheFirstFullPass) {
    PaneCapture first;
    long halftone = -1;
    DialogRun dialog;
    UseSlowPasses(&dialog);
    dialog.drive = [&](HWND window) {
        if (WaitForCapture(0)) first = CaptureAt(0);
        halftone = WaitForHalftone(0, dialog.image);
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    ASSERT_FALSE(first.pixels.empty()) << "the pane never painted";
    EXPECT_FALSE(ShowsHalftone(first, dialog.image)) << "the dialog was shown only after the first full pass";
    EXPECT_GT(halftone, 0);
}

TEST(DialogHost, ALongPassShowsTheBusyPointerOverThePane) {
    HCURSOR before = nullptr, during = nullptr, after = nullptr;
    bool stillRendering = false;
    double passSeconds = 0;
    DialogRun dialog;
    UseSlowPasses(&dialog);
    dialog.drive = [&](HWND window) {
        WaitForHalftone(0, dialog.image);
        PointAt(window, kPane);
        Sleep(100);
        before = PointerShown();
        const size_t count = CaptureCount();
        const DWORD passStart = GetTickCount();
        Click(window, DW_PARAMETER(invert).buttonIds[0]);
        Sleep(600);
        during = PointerShown();
        const size_t atCheck = CaptureCount();
        stillRendering = true;
        for (size_t k = count; k < atCheck; ++k) stillRendering &= CaptureAt(k).pixels == CaptureAt(count - 1).pixels;
        WaitForNewView(count - 1);
        passSeconds = (GetTickCount() - passStart) / 1000.0;
        Sleep(100);
        after = PointerShown();
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    std::printf("the pass took %.2f s\n", passSeconds);
    ASSERT_TRUE(stillRendering) << "the pass ended too soon to tell";
    EXPECT_EQ(before, LoadCursor(nullptr, IDC_SIZEALL));
    EXPECT_EQ(during, LoadCursor(nullptr, IDC_APPSTARTING));
    EXPECT_EQ(after, LoadCursor(nullptr, IDC_SIZEALL));
}

// Two runs with the dialog on two threads of one host: one dialog at a time,
// the second once the first has closed, each with its own settings.
BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && Text(window, 0) == kDialogTitle)
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

TEST(DialogHost, TwoThreadsGetOneDialogAfterTheOther) {
    PluginMainProc plugin = DialogPlugin();
    ASSERT_NE(plugin, nullptr);
    Image images[2] = {TestImage(60, 40), TestImage(50, 30)};
    const Descriptor playback;
    PluginRun runs[2] = {};
    OSErr results[2] = {1, 1};
    std::atomic<int> running{2};
    std::vector<std::thread> hosts;
    for (int k = 0; k < 2; ++k) {
        PluginRun& run = runs[k];
        run.image = &images[k];
        run.filterRect = Rect{0, 0, int16_t(images[k].height), int16_t(images[k].width)};
        run.horizontalResolution = run.verticalResolution = Fixed(72) << 16;
        run.playback = &playback;
        run.showDialog = true;
        run.displayPixels = DisplayPixelsOnDevice;
        hosts.emplace_back([&, k] {
            results[k] = RunPlugin(plugin, &runs[k]);
            --running;
        });
    }
    size_t mostAtOnce = 0;
    std::vector<HWND> seen;
    for (int i = 0; i < 3000 && running > 0; ++i) {
        std::vector<HWND> open;
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&open));
        mostAtOnce = std::max(mostAtOnce, open.size());
        for (HWND window : open) {
            if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
            seen.push_back(window);
            Sleep(500);  // long enough for a second dialog to appear beside it
            std::vector<HWND> meanwhile;
            EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&meanwhile));
            mostAtOnce = std::max(mostAtOnce, meanwhile.size());
            SetText(window, Row("angle1").editId, seen.size() == 1 ? L"11" : L"22");
            Click(window, IDOK);
        }
        Sleep(10);
    }
    for (std::thread& host : hosts) host.join();
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_EQ(results[0], noErr);
    ASSERT_EQ(results[1], noErr);
    std::vector<int> angles = {runs[0].parameters.angle1, runs[1].parameters.angle1};
    std::sort(angles.begin(), angles.end());
    EXPECT_EQ(angles, (std::vector<int>{11, 22}));
}

// A slow full pass: the change is handled first and posts its pass; the OK,
// the close or the key pressed behind it arrives inside that pass, which
// must stop (well before a whole pass is over) and let the dialog close.
enum class During { Ok, CloseRequest, Enter, Escape };

class DuringAFullPass : public testing::TestWithParam<During> {};

TEST_P(DuringAFullPass, TheRequestStopsThePassAndClosesTheDialog) {
    const During during = GetParam();
    DialogRun dialog;
    UseSlowPasses(&dialog);
    bool idle = false;
    double passSeconds = 0, closeSeconds = 0;
    dialog.drive = [&](HWND window) {
        idle = WaitForHalftone(0, dialog.image) >= 0;
        // One whole pass, timed.
        const size_t count = CaptureCount();
        const DWORD passStart = GetTickCount();
        Click(window, DW_PARAMETER(invert).buttonIds[0]);
        WaitForNewView(count - 1);
        passSeconds = (GetTickCount() - passStart) / 1000.0;
        // Enter and Escape as the keyboard sends them, to the focused field.
        Focus(window, Row("angle2").editId);
        const DWORD closeStart = GetTickCount();
        SetText(window, Row("angle1").editId, L"30");
        switch (during) {
            case During::Ok: PostMessageW(window, WM_COMMAND, IDOK, 0); break;
            case During::CloseRequest: PostMessageW(window, WM_CLOSE, 0, 0); break;
            case During::Enter: PressKey(window, VK_RETURN); break;
            case During::Escape: PressKey(window, VK_ESCAPE); break;
        }
        for (int i = 0; i < 3000 && IsWindowVisible(window); ++i) Sleep(10);
        closeSeconds = (GetTickCount() - closeStart) / 1000.0;
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    EXPECT_TRUE(idle);
    EXPECT_FALSE(dialog.leftOpen);
    EXPECT_GT(passSeconds, 1.0) << "the pass was too short for a request to stop it";
    EXPECT_LT(closeSeconds, passSeconds / 2) << "the pass was not stopped";
    std::printf("a whole pass took %.2f s; the dialog closed %.2f s after the request\n", passSeconds, closeSeconds);
    if (during == During::Ok || during == During::Enter) {
        EXPECT_EQ(dialog.result, noErr);
        EXPECT_EQ(dialog.run.parameters.angle1, 30);
        EXPECT_EQ(dialog.run.parameters.invert, 1);
    } else {
        EXPECT_EQ(dialog.result, userCanceledErr);
        EXPECT_EQ(dialog.run.parameters.angle1, 45);
        EXPECT_EQ(dialog.run.parameters.invert, 0);
    }
}

std::string DuringName(const testing::TestParamInfo<During>& info) {
    const char* const names[] = {"Ok", "CloseRequest", "Enter", "Escape"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(DialogHost, DuringAFullPass,
                         testing::Values(During::Ok, During::CloseRequest, During::Enter, During::Escape),
                         DuringName);

// Dragging in the pane moves the view with the mouse: the unfiltered view
// after a drag of (dx, dy) is the one before, shifted by (dx, dy).
TEST(DialogHost, ADragInThePanePansTheView) {
    constexpr int dx = 12, dy = -7;
    PaneCapture before, after;
    long halftoneAfterRelease = -1;
    DialogRun dialog;
    dialog.image = TestImage(600, 400);
    dialog.drive = [&](HWND window) {
        WaitForHalftone(0, dialog.image);
        PaneMouse(window, WM_LBUTTONDOWN, 40, 40);
        PaneMouse(window, WM_MOUSEMOVE, 40, 40);  // no movement: a quick pass where the view is
        InvalidateRect(Item(window, kPane), nullptr, FALSE);
        before = QuietCapture();
        size_t count = CaptureCount();
        PaneMouse(window, WM_MOUSEMOVE, 40 + dx, 40 + dy);
        InvalidateRect(Item(window, kPane), nullptr, FALSE);
        if (WaitForCapture(count)) after = QuietCapture();
        count = CaptureCount();
        PaneMouse(window, WM_LBUTTONUP, 40 + dx, 40 + dy);
        halftoneAfterRelease = WaitForHalftone(count, dialog.image);
        Click(window, IDCANCEL);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    ASSERT_FALSE(before.pixels.empty());
    ASSERT_FALSE(after.pixels.empty());
    ASSERT_EQ(before.width, after.width);
    ASSERT_FALSE(ShowsHalftone(before, dialog.image));
    ASSERT_FALSE(ShowsHalftone(after, dialog.image));
    EXPECT_NE(before.pixels, after.pixels);
    int mismatches = 0;
    for (int row = 0; row < before.height; ++row)
        for (int col = 0; col < before.width; ++col) {
            const int shiftedRow = row + dy, shiftedCol = col + dx;
            if (shiftedRow < 0 || shiftedRow >= after.height || shiftedCol < 0 || shiftedCol >= after.width) continue;
            for (int k = 0; k < 3; ++k)
                mismatches += after.Sample(shiftedRow, shiftedCol, k) != before.Sample(row, col, k);
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(halftoneAfterRelease, 0) << "no full preview after the button was released";
}

// A small image lies wholly inside the pane at 100 %, so the last full
// preview holds every pixel of the filter rectangle; the run after OK renders
// exactly those, and exactly what a run without the dialog renders.
struct FinalCase {
    const char* name;
    int32_t type;
};

class AfterOk : public testing::TestWithParam<FinalCase> {};

TEST_P(AfterOk, TheRunRendersWhatTheLastFullPreviewShowed) {
    DialogRun dialog;
    dialog.image = TestImage(64, 48);
    const Image source = dialog.image;
    dialog.playback = Settings({{"lines", 30}, {"offsetX", 3}});
    dialog.playback.push_back({Row("type").scriptKey, typeEnumerated, int32_t(kScreenTypeEnumerators[GetParam().type]),
                               FourCC("type")});
    PaneCapture shown;
    dialog.drive = [&](HWND window) {
        const size_t count = CaptureCount();
        SetText(window, Row("angle1").editId, L"30");
        const long last = WaitForHalftone(count, dialog.image);
        if (last >= 0) shown = CaptureAt(size_t(last));
        Click(window, IDOK);
    };
    RunDialog(&dialog);
    ASSERT_TRUE(dialog.opened);
    ASSERT_EQ(dialog.result, noErr);
    ASSERT_FALSE(shown.pixels.empty()) << "no full preview was painted";
    ASSERT_GE(shown.width, dialog.image.width);
    ASSERT_GE(shown.height, dialog.image.height);
    const int top = (shown.height - dialog.image.height) / 2, left = (shown.width - dialog.image.width) / 2;
    int mismatches = 0;
    for (int y = 0; y < dialog.image.height; ++y)
        for (int x = 0; x < dialog.image.width; ++x)
            for (int k = 0; k < 3; ++k)
                mismatches += dialog.image.pixels[(size_t(y) * dialog.image.width + x) * 3 + k] !=
                              shown.Sample(top + y, left + x, k);
    EXPECT_EQ(mismatches, 0);

    ASSERT_TRUE(dialog.run.hasRecorded);
    Image again = source;
    ASSERT_EQ(RunWithoutDialog(&again, dialog.run.recorded), noErr);
    EXPECT_TRUE(again.pixels == dialog.image.pixels);
}

INSTANTIATE_TEST_SUITE_P(DialogHost, AfterOk, testing::Values(FinalCase{"Dot1", 0}, FinalCase{"Dot2", 1}),
                         [](const testing::TestParamInfo<FinalCase>& info) { return info.param.name; });
}  // namespace
