#pragma once
// The clipboard director: puts the notation editor's data on the system scrap, tells whether
// the scrap changed here or elsewhere since it was last seen, and answers what the scrap holds.
// It has no viewer window. Reading the system scrap is not available here: a lookup finds
// nothing, so nothing is ever pasted from it into the score.

#include "notation/framework/CDirector.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

class ThinkCView;

constexpr OSType kScoreScrapType = FourCharCode("ZECB");
constexpr OSType kMidiScrapType = FourCharCode("Midi");
constexpr OSType kPictScrapType = FourCharCode("PICT");
constexpr OSType kTextScrapType = FourCharCode("TEXT");

// The system scrap (the program's own clipboard): its change count, which clearing it raises;
// clearing it; putting data of a type on it (text goes as plain text).
SInt32 NotationScrapCount();
OSErr ZeroNotationScrap();
OSErr PutNotationScrap(OSType type, const void* data, Size size);

class CClipboard : public CDirector {
public:
    explicit CClipboard(CDirectorOwner* supervisor) : CDirector(supervisor) {}
    bool IsMemberOf(std::string_view className) const override;
};

// Scrap states: changed elsewhere, changed here, unchanged since last seen.
constexpr SInt16 kScrapChangedElsewhere = 0, kScrapChangedHere = 1, kScrapUnchanged = 2;

class CZelClipboard : public CClipboard {
public:
    explicit CZelClipboard(CDirectorOwner* supervisor);
    bool IsMemberOf(std::string_view className) const override;

    void Suspend() override;
    void Resume() override;
    // Never closes (a shown viewer only hides); true.
    bool Close(bool quitting) override;
    void WindowHook(CWindow* window) override;
    // Without a viewer window nothing is shown.
    virtual void Show();
    bool IsShown() const { return shown_; }

    // The handle's data on the scrap under the type; a failure raises it.
    virtual void PutData(OSType type, Handle data);
    // The scrap's data of the type into the handle: not available, so false.
    virtual bool LookUpScrap(OSType type, Handle data);
    SInt16 ScrapState() const;
    void RememberScrap();
    // PutData, then the scrap is marked as changed here.
    void CopyData(OSType type, Handle data);
    // A new handle with the scrap's data of the type; false (and none) when there is none.
    bool GetData(OSType type, Handle* data);
    // The size of the scrap's data of the type, 0 when there is none.
    Size DataSize(OSType type);
    void MarkChanged();
    void UpdateDisplay();
    // The pane that shows data of the type ('PICT' and 'TEXT'), none for any other; a failure
    // to make it raises it.
    virtual ThinkCView* MakeDisplayPane(OSType type, Handle data);

protected:
    ~CZelClipboard() override = default;

private:
    ThinkCView* displayPane_ = nullptr;
    ThinkCView* scrollPane_ = nullptr;
    Size lastDataSize_ = 0;
    SInt32 scrapCount_ = 0;
    bool changedHere_ = false;
    bool shown_ = false;
};

// Clears the scrap before an edit puts its data there; a failure raises it.
void ClearScrap();
