#pragma once
// Where a note of the score stands on the screen, for the whole-program tests that click it: the
// first head of the nth note of a bar on the page shown (read on the program's thread).

#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/PageView.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "platform/win32/Windows.h"
#include "tests/support/program_run.h"

inline POINT ScoreNotePoint(HWND notationWindow, SInt32 barIndex, int nth)
{
    POINT p{-1, -1};
    velto::test::OnProgramThread([&] {
        CZelDoc* doc = CurrentScoreDocument();
        if (!doc || !doc->mainPane || !doc->score || barIndex >= doc->score->bars.GetCount())
            return;
        CPagePane* page = doc->mainPane->GetPagePane();
        const LongRect frame = page->GetFrame();
        const Point at = page->FrameToWindow({frame.top, frame.left});
        POINT origin{at.h, at.v};
        ClientToScreen(notationWindow, &origin);
        const CPage* shown = doc->score->GetPage(doc->currentPage);
        const CBar* bar = doc->score->GetBar(barIndex);
        const CStaff* staff = bar->GetLine()->GetStaff(0);
        int k = 0;
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->IsNote() && k++ == nth) {
                p.x = origin.x - shown->paper.left + bar->PositionToX(item->position) + staff->staffSpace / 2;
                p.y = origin.y - shown->paper.top +
                      staff->PositionToY(static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).Position());
            }
    });
    return p;
}
