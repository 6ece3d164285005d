/*
 * Parses fixture text into phrases, prepares a score to notate them in, and turns the notated
 * score back into text, so that a test can compare strings. A caller sizes the score with
 * BarsForPhrase, applies the metre, clef and key with SetUpPhraseScore, runs the notator, and only
 * then calls DescribeNotatedTrack. Times are in ticks, 480 to a quarter and 1920 to a whole note.
 * Reading errors travel as phrases and notation errors as strings in a list, so one run can report
 * several.
 */
#include "tests/score/notation_fixture.h"

#include "notation/score/HeadItems.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/clef_key_services.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Carriage return is in the set so that files with CRLF line ends read the same; a line of blanks
// alone comes back empty.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Rounds towards minus infinity, where plain division rounds towards zero; b must be positive.
// FloorDiv(-1, 7) is -((1 + 6) / 7) = -1, and FloorDiv(-8, 7) is -2.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Codes outside these five, such as kNoAccidental, add nothing to the name.
const char* AccidentalText(UInt8 code)
{
    switch (code) {
    case kSharp: return "#";
    case kFlat: return "b";
    case kNatural: return "n";
    case kDoubleSharp: return "x";
    case kDoubleFlat: return "bb";
    default: return "";
    }
}

// Writes the value as its fraction of a whole note: code 1 gives 1, code 3 gives 4, code 5 gives
// 16. Code 0 is written as 0, since the shift would otherwise be by -1. Dots follow, then a tuplet
// as [count:normal].
std::string DurationText(const CRawHead& item)
{
    std::string s = std::to_string(item.ValueCode() == 0 ? 0 : 1 << (item.ValueCode() - 1));
    s.append(static_cast<size_t>(item.Dots()), '.');
    if (item.tupletCount != 0)
        s += "[" + std::to_string(item.tupletCount) + ":" + std::to_string(item.tupletNormal) + "]";
    return s;
}

// Names a head by where it stands on the staff, not by its pitch, so a wrong spelling shows up in
// the text. The accidental appears only if it is drawn: an F sharp covered by the key signature
// reads as plain F.
std::string HeadText(const NoteHead& head, SInt16 clef)
{
    static const char kLetters[] = "CDEFGAB";
    // One step below middle C gives step -1, octave 4 - 1 = 3 and letter index -1 + 7 = 6, so B3.
    const int step = head.Position() - ClefMiddleC(clef);
    const int octave = 4 + FloorDiv(step, 7);
    std::string s(1, kLetters[step - 7 * FloorDiv(step, 7)]);
    if (head.AccidentalShown())
        s += AccidentalText(head.Accidental());
    return s + std::to_string(octave);
}

// Next() is read after the visit, so a visitor must not unlink the item it is given.
template <typename Visit>
void ForEachLive(const CBar& bar, Visit&& visit)
{
    for (CBarItem* item = const_cast<CBar&>(bar).Items(); item && item->type != kItemEnd;
         item = static_cast<CBarItem*>(item->Next()))
        if (!item->IsDeleted())
            visit(*item);
}

// The notes and rests of a voice of a bar by time.
std::vector<const CRawHead*> VoiceItems(const CBar& bar, SInt16 track, SInt16 voice)
{
    std::vector<const CRawHead*> out;
    ForEachLive(bar, [&](const CBarItem& item) {
        if (item.IsNoteOrRest() && item.GetTrack() == track && item.GetVoice() == voice)
            out.push_back(static_cast<const CRawHead*>(&item));
    });
    // Stable, so items at the same time keep their order in the bar and the text does not vary
    // between runs.
    std::stable_sort(out.begin(), out.end(), [](const CRawHead* a, const CRawHead* b) { return a->time < b->time; });
    return out;
}

}  // namespace

int PitchOfName(const std::string& name)
{
    // Semitones above the C of the same octave, which is why A and B hold the highest values.
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    if (name.size() < 2)
        return -1;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'G')
        return -1;
    int pitch = kSemitones[letter - 'A'];
    // Starts after the letter, so a leading b is the note B and only later ones are flats: bb4 is
    // B flat. Signs add up, as in Ebb4.
    size_t i = 1;
    for (; i < name.size() && (name[i] == '#' || name[i] == 'b' || name[i] == 'x'); ++i)
        pitch += name[i] == '#' ? 1 : name[i] == 'x' ? 2 : -1;
    if (i >= name.size())
        return -1;
    int octave = 0;
    std::istringstream in(name.substr(i));
    // The number must run to the end of the text, so C4z is rejected. The octave belongs to the
    // letter, not to the sounding pitch: Cb4 is 0 - 1 + 60 = 59.
    if (!(in >> octave) || !in.eof())
        return -1;
    pitch += 12 * (octave + 1);
    return pitch >= 0 && pitch <= 127 ? pitch : -1;
}

SInt16 KeyOfName(const std::string& name)
{
    // Index 0 is C, 1 to 7 count flats and 8 to 14 are 7 plus the number of sharps, so A with
    // three sharps is 10. The lookup is case sensitive.
    static const std::map<std::string, SInt16> kKeys = {
        {"C", 0},   {"F", 1},   {"Bb", 2},  {"Eb", 3}, {"Ab", 4}, {"Db", 5},  {"Gb", 6},  {"Cb", 7},
        {"G", 8},   {"D", 9},   {"A", 10},  {"E", 11}, {"B", 12}, {"F#", 13}, {"C#", 14}};
    const auto at = kKeys.find(name);
    return at == kKeys.end() ? SInt16{-1} : at->second;
}

std::vector<NotationPhrase> ReadNotationPhrases(const std::string& path)
{
    std::vector<NotationPhrase> phrases;
    std::ifstream file(path);
    if (!file) {
        phrases.push_back({"error: cannot open " + path});
        return phrases;
    }
    // The section decides how a line is read: settings after "phrase", notes after "play",
    // expected text after "expect".
    enum { kNone, kSettings, kPlay, kExpect } part = kNone;
    std::string text;
    int number = 0;
    // Adds a phrase to the vector, which may move its storage: a reference to an earlier phrase
    // must not be used after this call.
    auto fail = [&](const std::string& why) {
        NotationPhrase p;
        p.name = "error: " + why + ": " + text;
        p.line = number;
        phrases.push_back(p);
    };
    while (std::getline(file, text)) {
        ++number;
        // A # starts a comment only in the first column or after a space, so that names such as
        // F#3 and "key F#" survive.
        std::string line = Trim(text.substr(0, text.find('#') == 0 ? 0 : text.find(" #")));
        if (line.empty())
            continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        // Checked before the section, so a new phrase can start from anywhere, even straight after
        // expected lines.
        if (word == "phrase") {
            NotationPhrase p;
            p.name = Trim(line.substr(6));
            p.line = number;
            phrases.push_back(p);
            part = kSettings;
            continue;
        }
        if (part == kNone) {
            fail("a line before the first phrase");
            continue;
        }
        NotationPhrase& p = phrases.back();
        if (word == "play") {
            part = kPlay;
        } else if (word == "expect") {
            part = kExpect;
        } else if (part == kExpect) {
            // Kept as written apart from the trimmed ends and any comment; inner spacing must
            // match DescribeNotatedTrack exactly.
            p.expected.push_back(line);
        } else if (part == kPlay) {
            int onset = 0, length = 0;
            std::istringstream numbers(line);
            if (!(numbers >> onset >> length)) {
                fail("a played note needs an onset and a length");
                continue;
            }
            std::string name;
            bool any = false;
            // Every name on the line shares its onset and length: "0 480 C4 E4" makes two records
            // that start together. Names read before a bad one stay in the phrase.
            while (numbers >> name) {
                const int pitch = PitchOfName(name);
                if (pitch < 0) {
                    fail("not a pitch");
                    break;
                }
                SequencerNoteRecord n{};
                n.start = onset;
                n.duration = length;
                n.velocity = 80;
                n.releaseVelocity = 64;
                n.pitch = static_cast<UInt8>(pitch);
                p.notes.push_back(n);
                any = true;
            }
            if (!any)
                fail("a played note needs a pitch");
        } else if (word == "metre") {
            char slash = 0;
            if (!(in >> p.numerator >> slash >> p.denominator) || slash != '/')
                fail("metre N/D");
        } else if (word == "key") {
            std::string name;
            in >> name;
            p.key = KeyOfName(name);
            if (p.key < 0)
                fail("not a major key");
        } else if (word == "clef") {
            std::string name;
            in >> name;
            p.clef = name == "treble" ? 0 : name == "bass" ? 1 : -1;
            if (p.clef < 0)
                fail("clef treble or bass");
        } else if (word == "pickup") {
            if (!(in >> p.pickup))
                fail("pickup TICKS");
        } else if (word == "grid") {
            int ticks = 0;
            in >> ticks;
            // The position in the list plus one is the code: 120 ticks is at index 4 and gives 5,
            // the default.
            const int codes[] = {1920, 960, 480, 240, 120, 60, 30, 15};
            const auto at = std::find(std::begin(codes), std::end(codes), ticks);
            if (at == std::end(codes))
                fail("grid of a note value's ticks");
            else
                p.gridCode = static_cast<SInt16>(1 + (at - std::begin(codes)));
        } else if (word == "voices") {
            std::string how;
            in >> how;
            // "split" needs no assignment because mode already starts at 0.
            if (how == "kept")
                p.mode = 1;
            else if (how != "split")
                fail("voices split or kept");
        } else {
            fail("unknown setting");
        }
    }
    return phrases;
}

// Rounds up to whole bars and gives at least one full bar, even without notes; a pick-up adds a
// bar of its own. In 4/4 with a pick-up of 480, notes ending at 2400 leave 1920 ticks and take 2
// bars; ending at 2401 they take 3.
SInt16 BarsForPhrase(const NotationPhrase& phrase)
{
    int end = 1;
    for (const SequencerNoteRecord& n : phrase.notes)
        end = std::max<int>(end, n.start + n.duration);
    // Ticks of one beat unit times their number: 6/8 is 240 * 6 = 1440.
    const int metre = 1920 / phrase.denominator * phrase.numerator;
    const int rest = std::max(end - phrase.pickup, 1);
    return static_cast<SInt16>((phrase.pickup > 0 ? 1 : 0) + (rest + metre - 1) / metre);
}

void SetUpPhraseScore(CScore& score, const NotationPhrase& phrase)
{
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        bar->numerator = static_cast<UInt8>(phrase.numerator);
        bar->denominator = static_cast<UInt8>(phrase.denominator);
        bar->beatsPerBar = 0;
        bar->SetMeterBeamGroups();
        bar->ComputeMeter();
        // This and the spacing table read metreLength and beatsPerBar, so they must follow the
        // calls above that work from the new metre.
        bar->measuredLength = bar->metreLength;
        bar->NewSpacingTable(bar->beatsPerBar, true);
    }
    // Must follow the loop, which gives each bar its full measuredLength. Only that length is
    // shortened; metreLength still holds the whole metre.
    if (phrase.pickup > 0) {
        CBar* first = score.GetBar(0);
        first->barFlags |= kBarPickup;
        first->measuredLength = phrase.pickup;
    }
    for (SInt32 t = 0; t < score.tracks.GetCount(); ++t) {
        for (SInt32 l = 0; l < score.lines.GetCount(); ++l)
            if (CStaff* staff = score.GetLine(l)->GetStaff(t)) {
                staff->clef = static_cast<UInt8>(phrase.clef);
                staff->key = static_cast<UInt8>(phrase.key);
            }
        // The track has its own starting clef and key besides those of its staves, and the two
        // must agree.
        CTrack* track = score.GetTrack(t);
        track->SetClef(static_cast<UInt8>(phrase.clef));
        track->startKey = static_cast<UInt8>(phrase.key);
    }
}

// Appends to problems without clearing it, and the pointer must not be null. A voice with nothing
// in a bar gets no line.
std::vector<std::string> DescribeNotatedTrack(const CScore& score, SInt16 track, std::vector<std::string>* problems)
{
    std::vector<std::string> lines;
    const SInt32 barCount = score.bars.GetCount();
    for (SInt32 b = 0; b < barCount; ++b) {
        CBar* bar = score.GetBar(b);
        SInt16 clef = 0, key = 0;
        // The clef at time 0 is used to name every head in the bar.
        ClefAndKeyAt(bar, track, 0, &clef, &key);
        const std::string where = "bar " + std::to_string(b + 1);
        SInt32 tiedHeads = 0, ties = 0;
        ForEachLive(*bar, [&](const CBarItem& item) {
            if (item.GetTrack() != track)
                return;
            if (item.IsRawNote())
                problems->push_back(where + ": a raw note is left at time " + std::to_string(item.time));
            if (item.IsTie())
                ++ties;
        });
        for (SInt16 v = 0; v < 8; ++v) {
            const std::vector<const CRawHead*> items = VoiceItems(*bar, track, v);
            if (items.empty())
                continue;
            std::string text = where + (v > 0 ? " voice " + std::to_string(v + 1) : std::string()) + ":";
            for (size_t i = 0; i < items.size(); ++i) {
                const CRawHead& item = *items[i];
                text += " ";
                if (item.IsRest()) {
                    // R stands for a lone, undotted rest outside a tuplet, of value code 0 or 1,
                    // centred in the bar: at time 960 in 4/4, 720 in 3/4. Any other rest shows its
                    // value.
                    const bool wholeBar = items.size() == 1 && item.ValueCode() <= 1 && item.Dots() == 0 &&
                                          item.tupletCount == 0 && item.time == bar->metreLength / 2;
                    text += wholeBar ? "R" : "r/" + DurationText(item);
                    continue;
                }
                const auto& note = static_cast<const CRawNote&>(item);
                const SInt16 heads = note.HeadCount();
                SInt16 tied = 0;
                for (SInt16 h = 0; h < heads; ++h)
                    tied = static_cast<SInt16>(tied + (note.Head(h).TiesOn() ? 1 : 0));
                tiedHeads += tied;
                // When every head is tied, one ~ follows the duration, as in <C4 E4>/4~; otherwise
                // each tied head carries its own, as in <C4~ E4>/4.
                const bool allTied = tied == heads;
                // A chord reads from its lowest head up, whatever the order of its heads.
                std::vector<const NoteHead*> byPlace;
                for (SInt16 h = 0; h < heads; ++h)
                    byPlace.push_back(&note.Head(h));
                std::stable_sort(byPlace.begin(), byPlace.end(),
                                 [](const NoteHead* a, const NoteHead* b) { return a->Position() < b->Position(); });
                std::string names;
                for (const NoteHead* head : byPlace) {
                    names += (names.empty() ? "" : " ") + HeadText(*head, clef);
                    if (!allTied && head->TiesOn())
                        names += "~";
                }
                text += (heads > 1 ? "<" + names + ">" : names) + "/" + DurationText(item) + (allTied ? "~" : "");
                // The head a tie leaves must find its pitch, tied from, in the next note of the voice.
                if (tied == 0)
                    continue;
                // Stays null when a rest follows, when the next bar has nothing in this voice, or
                // at the end of the score; every tied head is then reported.
                const CRawNote* next = nullptr;
                if (i + 1 < items.size()) {
                    next = items[i + 1]->IsNote() ? static_cast<const CRawNote*>(items[i + 1]) : nullptr;
                } else if (b + 1 < barCount) {
                    // The voice's last item looks only at the first item of the very next bar.
                    const std::vector<const CRawHead*> following = VoiceItems(*score.GetBar(b + 1), track, v);
                    if (!following.empty() && following.front()->IsNote())
                        next = static_cast<const CRawNote*>(following.front());
                }
                for (SInt16 h = 0; h < heads; ++h) {
                    if (!note.Head(h).TiesOn())
                        continue;
                    bool found = false;
                    // Compares pitch rather than staff position, so a tie to a differently spelled
                    // head of the same pitch still counts.
                    for (SInt16 k = 0; next && k < next->HeadCount(); ++k)
                        found = found || (next->Head(k).pitch == note.Head(h).pitch && next->Head(k).TiedFrom());
                    if (!found)
                        problems->push_back(where + ": the tie from pitch " + std::to_string(note.Head(h).pitch) +
                                            " at time " + std::to_string(item.time) + " reaches no tied note");
                }
            }
            lines.push_back(text);
        }
        // Each tied head needs one tie record in the bar where the tie starts, counted over all
        // eight voices; a surplus on either side is reported.
        if (ties != tiedHeads)
            problems->push_back(where + ": " + std::to_string(tiedHeads) + " tied heads but " + std::to_string(ties) +
                                " tie records");
    }
    return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NotationPhrase.
void PrintTo(const NotationPhrase& phrase, std::ostream* out) { *out << phrase.name; }
