// Dialog templates from the resource compiler to the window layer: the compiled bytes make the
// dialog the source describes; keyboard navigation, the default and cancel buttons, modal runs
// answered by the test hook, and damaged templates.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compiles dialog source to template bytes, registers them under a number and opens dialogs from
// them, modeless through CreateDialogParamA or modal through DialogBoxParamA. SampleProc notes
// what it receives in gSeen, which SetUp clears and the tests read afterwards. DialogBoxParamA
// blocks until the dialog ends, so a modal test must install its hook first and let that give the
// answer. Pump and Key route messages through the fixture's dlg, so a modeless test stores its
// dialog there before it sends keys.
const char* kSource = R"(
resource 'W32D' 300 "Sample" dialog {
    title "Sample"
    size 200 120
    ltext "Name:" -1 8 10 40 10
    edittext 10 50 8 100 14
    updown 11 150 8 10 14
    autocheckbox "Loop" 12 8 30 60 12
    autoradiobutton "One" 13 8 46 50 12 group tabstop
    autoradiobutton "Two" 14 60 46 50 12
    combobox 15 8 64 100 60
    defpushbutton "OK" 1 90 100 50 14 group
    pushbutton "Cancel" 2 144 100 50 14
}
)";

// An empty result means failure: either the source did not parse or it held some number of
// resources other than one. The error text may be null and is written only on failure.
std::vector<BYTE> Compile(const std::string& source, std::string* error = nullptr)
{
    std::vector<rescomp::CompiledResource> out;
    std::string e;
    if (!rescomp::ParseResourceSource(source, "test.vres", &out, &e) || out.size() != 1) {
        if (error)
            *error = e;
        return {};
    }
    return std::vector<BYTE>(out[0].data.begin(), out[0].data.end());
}

// Kept in a global because a dialog procedure is a plain callback that can't reach the fixture.
struct Seen {
    int initCount = 0;
    LPARAM initParam = 0;
    std::vector<int> commands;
    // Filled on Cancel as well as on OK.
    std::string nameAtOk;
};
Seen gSeen;

INT_PTR CALLBACK SampleProc(HWND dlg, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_INITDIALOG:
        ++gSeen.initCount;
        gSeen.initParam = l;
        SendDlgItemMessageA(dlg, 15, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("First"));
        SendDlgItemMessageA(dlg, 15, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Second"));
        return TRUE;
    case WM_COMMAND:
        // BN_CLICKED is 0, so the commands the dialog manager makes for Enter and Escape are
        // recorded just like button clicks.
        if (HIWORD(w) == BN_CLICKED)
            gSeen.commands.push_back(LOWORD(w));
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
            char name[64] = {};
            // The text must be read here, since a modal dialog's controls are gone once
            // DialogBoxParamA returns.
            GetDlgItemTextA(dlg, 10, name, sizeof name);
            gSeen.nameAtOk = name;
            EndDialog(dlg, LOWORD(w));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

class Templates : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        gSeen = Seen{};
        std::string error;
        bytes = Compile(kSource, &error);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
        // template.
        ASSERT_FALSE(bytes.empty()) << error;
        velto::win32::SetDialogResource(300, bytes);
        velto::win32::SetModalDialogHook(nullptr, nullptr);
    }
    void TearDown() override { velto::win32::SetModalDialogHook(nullptr, nullptr); }
    void Pump()
    {
        MSG msg;
        // IsDialogMessageA handles Tab, arrows, Enter and Escape, and dispatches what it takes.
        // Only messages it declines are dispatched here, or they would arrive twice.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageA(dlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
    }
    void Key(UINT vk, bool shift = false)
    {
        if (shift)
            velto::win32::InjectKey(VK_SHIFT, true);
        velto::win32::InjectKey(vk, true);
        velto::win32::InjectKey(vk, false);
        if (shift)
            velto::win32::InjectKey(VK_SHIFT, false);
        Pump();
    }
    // The intact template, from which the damage test makes its cut and altered copies.
    std::vector<BYTE> bytes;
    HWND dlg = nullptr;
};

std::string ClassOf(HWND h)
{
    char cls[64] = {};
    GetClassNameA(h, cls, sizeof cls);
    return cls;
}

TEST_F(Templates, CompiledTemplateMakesTheDialogItDescribes)
{
    // The last argument must reach WM_INITDIALOG unchanged as its lParam.
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(300), nullptr, SampleProc, 1234);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(gSeen.initCount, 1);
    EXPECT_EQ(gSeen.initParam, 1234);
    EXPECT_EQ(velto::win32::DialogTemplateId(dlg), 300u);
    char title[32] = {};
    GetWindowTextA(dlg, title, sizeof title);
    EXPECT_STREQ(title, "Sample");
    struct Expect {
        int id;
        const char* cls;
        const char* text;
    } items[] = {{10, "Edit", ""},   {11, UPDOWN_CLASSA, ""}, {12, "Button", "Loop"},   {13, "Button", "One"},
                 {15, "ComboBox", ""}, {1, "Button", "OK"},      {2, "Button", "Cancel"}};
    for (const Expect& e : items) {
        HWND c = GetDlgItem(dlg, e.id);
        ASSERT_NE(c, nullptr) << e.id;
        EXPECT_EQ(ClassOf(c), e.cls) << e.id;
        char text[32] = {};
        GetWindowTextA(c, text, sizeof text);
        EXPECT_STREQ(text, e.text) << e.id;
    }
    // Dialog units become pixels through the dialog's font.
    RECT units{50, 8, 150, 22};
    // The rectangle is the edit's source entry, 50 8 100 14, written as corners: 50 + 100 = 150
    // and 8 + 14 = 22.
    ASSERT_TRUE(MapDialogRect(dlg, &units));
    RECT edit;
    GetWindowRect(GetDlgItem(dlg, 10), &edit);
    // GetWindowRect gives screen coordinates; the two corners are moved into the dialog's client
    // area, where MapDialogRect's result also lies.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&edit), 2);
    EXPECT_EQ(edit.left, units.left);
    EXPECT_EQ(edit.top, units.top);
    // The low word holds the button's id; the high word only flags that there is a default button.
    EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), IDOK);
    EXPECT_EQ(SendDlgItemMessageA(dlg, 11, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(GetDlgItem(dlg, 10)))
        << "an up-down takes the item before it as its buddy";
    DestroyWindow(dlg);
}

TEST_F(Templates, TabArrowsEnterAndEscape)
{
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(300), nullptr, SampleProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    SetActiveWindow(dlg);
    SetFocus(GetDlgItem(dlg, 10));
    // Focus goes from 10 to 12, because the up-down between them is no tab stop.
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 12));
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 13));
    Key(VK_DOWN);  // an arrow moves within the radio group and checks the button
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 14));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 14), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 13), BST_UNCHECKED);
    // The radio group is a single stop, so going back from "Two" passes over "One" to the
    // checkbox.
    Key(VK_TAB, true);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 12));
    Key(VK_SPACE);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 12), BST_CHECKED);
    // Tab into the edit selects its text.
    SetDlgItemTextA(dlg, 10, "Bass");
    // TRUE says that wParam is a window handle, not a direction. Unlike a bare SetFocus, this
    // message also selects the edit's text.
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, 10)), TRUE);
    // Starting at 9 makes the checks fail if EM_GETSEL writes nothing; "Bass" selected whole reads
    // 0 to 4.
    DWORD a = 9, b = 9;
    SendDlgItemMessageA(dlg, 10, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 4u);
    // The radio button and checkbox have already recorded clicks; without this the count of two
    // below would be wrong.
    gSeen.commands.clear();
    Key(VK_RETURN);  // in the edit: the default button
    EXPECT_FALSE(IsWindowVisible(dlg)) << "EndDialog hides a modeless dialog";
    // The dialog was hidden, not destroyed, so the same window can be shown again to try Escape.
    ShowWindow(dlg, SW_SHOW);
    SetActiveWindow(dlg);
    SetFocus(GetDlgItem(dlg, 12));
    Key(VK_ESCAPE);
    ASSERT_EQ(gSeen.commands.size(), 2u);
    EXPECT_EQ(gSeen.commands[0], IDOK);
    EXPECT_EQ(gSeen.commands[1], IDCANCEL);
    DestroyWindow(dlg);
}

// Runs while DialogBoxParamA is still on the stack. The click on OK reaches SampleProc, whose
// EndDialog makes that call return IDOK. The data pointer is the one given to SetModalDialogHook
// and must outlive the modal run.
void AnswerWithName(HWND dialog, UINT templateId, void* data)
{
    EXPECT_EQ(templateId, 300u);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(velto::win32::ModalDialogDepth(), 1);
    SetDlgItemTextA(dialog, 10, static_cast<const char*>(data));
    SendDlgItemMessageA(dialog, 1, BM_CLICK, 0, 0);
}

TEST_F(Templates, ModalRunAnsweredByTheHook)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "OWNER";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "OWNER", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    char name[] = "Lead";
    velto::win32::SetModalDialogHook(AnswerWithName, name);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(300), owner, SampleProc, 0), IDOK);
    EXPECT_EQ(gSeen.nameAtOk, "Lead");
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    EXPECT_EQ(velto::win32::ModalDialogDepth(), 0);
    // Headless without a hook, nobody answers: the dialog ends at once with IDCANCEL.
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(300), owner, SampleProc, 0), IDCANCEL);
}

void CALLBACK PressEnter(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    // A window timer repeats until killed, so it is stopped first to send Enter just once.
    KillTimer(hwnd, id);
    velto::win32::InjectKey(VK_RETURN, true);
    velto::win32::InjectKey(VK_RETURN, false);
}

void PressKeys(HWND dialog, UINT, void*)
{
    // Input through the queue, as a user would give it: type a name, then (later) Enter.
    SetFocus(GetDlgItem(dialog, 10));
    velto::win32::InjectText("Pad");
    // PressEnter is called when the modal loop dispatches the timer message, so Enter arrives only
    // if that loop is really running.
    SetTimer(dialog, 1, 10, PressEnter);
}

TEST_F(Templates, ModalLoopTakesKeysAndAQuit)
{
    velto::win32::SetModalDialogHook(PressKeys, nullptr);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(300), nullptr, SampleProc, 0), IDOK);
    EXPECT_EQ(gSeen.nameAtOk, "Pad");

    // The quit ends the modal loop with -1 rather than a button id.
    velto::win32::SetModalDialogHook([](HWND, UINT, void*) { PostQuitMessage(7); }, nullptr);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(300), nullptr, SampleProc, 0), -1);
    MSG msg;
    // Removing the message matters too: a WM_QUIT left in the queue would end the next modal loop
    // on this thread.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT)) << "the quit is left for the outer loop";
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Templates, DamagedTemplatesGiveMinusOne)
{
    // The hook would end any dialog that opens with 5, so a -1 further down shows that none was
    // opened. The intact template proves the hook works and accounts for the single initCount
    // checked at the end.
    velto::win32::SetModalDialogHook([](HWND d, UINT, void*) { EndDialog(d, 5); }, nullptr);
    ASSERT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(300), nullptr, SampleProc, 0), 5);
    // Every cut of the template, and a few bytes changed, never crash: they give -1.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Keeps the first n bytes, from an empty resource up to one byte short of the whole.
        velto::win32::SetDialogResource(301, std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(301), nullptr, SampleProc, 0), -1) << n;
    }
    std::vector<BYTE> bad = bytes;
    bad[0] = 9;  // unknown version
    velto::win32::SetDialogResource(302, bad);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(302), nullptr, SampleProc, 0), -1);
    std::vector<BYTE> longer = bytes;
    // One byte too many is refused as well: the data must end exactly where the template does.
    longer.push_back(0);
    velto::win32::SetDialogResource(303, longer);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(303), nullptr, SampleProc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(399), nullptr, SampleProc, 0), -1) << "no such template";
    // The compiler accepts any class name, so this template is well formed and fails only when its
    // control is to be created.
    std::vector<BYTE> unknown = Compile(R"(resource 'W32D' 1 dialog { size 50 50 control "" 5 "NoSuchClass" 0 1 1 5 5 })");
    ASSERT_FALSE(unknown.empty());
    velto::win32::SetDialogResource(304, unknown);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(304), nullptr, SampleProc, 0), -1);
    EXPECT_EQ(gSeen.initCount, 1) << "no dialog procedure ran for a damaged template";
}

// Needs only the compiler, so it does without the fixture and its display.
TEST(DialogKind, SourceErrorsNameTheirLine)
{
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"resource 'W32D' 1 dialog {\n title \"x\"\n}", "needs its size"},
        {"resource 'W32D' 1 dialog {\n size 10 10\n slider 3 1 1 1 1\n}", "test.vres:3: unknown dialog item 'slider'"},
        {"resource 'W32D' 1 dialog {\n size 10 10\n pushbutton \"OK\" 1 1 1 -5 1\n}", "number out of range"},
        {"resource 'W32D' 1 dialog {\n size 10 10\n pushbutton 1 1 1 5 5\n}", "expected a text"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(Compile(c.source, &error).empty()) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
