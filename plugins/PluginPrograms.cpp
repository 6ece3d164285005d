/*
 * Keeps the list of programs a plug-in offers and moves programs between that list, the plug-in
 * and preset files. BuildPluginPrograms fills two banks on the instance, one by asking the plug-in
 * and one by scanning preset files, and a flag for each stops a second read. One index runs
 * through both banks, factory first, and ApplyProgram splits it again to decide how the plug-in is
 * set. Saving captures a state, writes it and then enters it in the additional bank, while a
 * parameter edit leaves no program current. The lists must be built before a program is applied,
 * because ApplyProgram only looks at what they already hold.
 */
#include "plugins/PluginPrograms.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacFiles.h"
#include "plugins/EffectsWindow.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PresetFiles.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongModel.h"

namespace {

// Database flag: the plug-in's programs are read by their names only and it gets no preset scan.
constexpr UInt32 kPluginFlagNamesOnly = 0x2;
// Database flag: the plug-in is reset before its programs are read.
constexpr UInt32 kPluginFlagResetForPrograms = 0x400000;
// Database flag: programs read from preset files are named after their files.
constexpr UInt32 kPluginFlagFileNames = 0x20000;

// A plug-in without a database record counts as having no flags, so callers can test bits without
// a null check.
UInt32 InfoFlags(const PluginInstance* instance)
{
    const PluginInfo* info = GetPluginInfo(instance);
    return info ? info->flags : 0;
}

// Decides between two ways of carrying state: an opaque chunk for effects that announce
// effFlagsProgramChunks, a list of parameter values for the others. An instance without an effect
// counts as not using chunks.
bool UsesChunks(const PluginInstance* instance)
{
    return instance->effect && (instance->effect->flags & effFlagsProgramChunks);
}

std::string CutName(const char* text)
{
    // The limit of 255 keeps the read inside the callers' 256-byte buffers even when a plug-in
    // fills one without a terminator.
    std::string s(text, strnlen(text, 255));
    if (s.size() > kProgramNameLength) s.resize(kProgramNameLength);
    return s;
}

// The plug-in's name of a program by its number; false when it names none.
bool IndexedName(PluginInstance* instance, SInt32 index, std::string* out)
{
    // Zeroed, so that a plug-in which answers without writing anything yields an empty name.
    char buffer[256] = {};
    // The caller's string is written only after a nonzero answer; on false it keeps what it held.
    if (!PluginDispatch(instance, effGetProgramNameIndexed, index, -1, buffer)) return false;
    *out = CutName(buffer);
    return true;
}

// Names the program the plug-in is playing now, so to name another one this way it has to be
// selected first. No answer comes back as an empty name.
std::string CurrentName(PluginInstance* instance)
{
    char buffer[256] = {};
    PluginDispatch(instance, effGetProgramName, 0, 0, buffer);
    return CutName(buffer);
}

std::vector<float> ReadAllParameters(PluginInstance* instance)
{
    std::vector<float> values;
    AEffect* e = instance->effect;
    if (!e || !e->getParameter) return values;
    // A negative count is taken as zero, since cast to size_t it would ask for an enormous vector.
    values.resize(static_cast<size_t>(std::max(0, e->numParams)));
    for (size_t i = 0; i < values.size(); ++i) values[i] = e->getParameter(e, static_cast<VstInt32>(i));
    return values;
}

void SetAllParameters(PluginInstance* instance, const std::vector<float>& values)
{
    AEffect* e = instance->effect;
    if (!e || !e->setParameter) return;
    // The shorter count wins: ten values on a plug-in with eight parameters set 0 to 7, and with
    // too few values the remaining parameters keep their setting.
    const size_t n = std::min(values.size(), static_cast<size_t>(std::max(0, e->numParams)));
    // Parameters run from 0 to 1, so a stored 1.5 is sent as 1.0.
    for (size_t i = 0; i < n; ++i) e->setParameter(e, static_cast<VstInt32>(i), std::clamp(values[i], 0.0f, 1.0f));
}

// Hands the plug-in a chunk, with a zero byte past its end: some plug-ins read their chunk as
// text up to a terminator.
void GiveChunk(PluginInstance* instance, const std::vector<UInt8>& chunk, bool wholeBank)
{
    std::vector<UInt8> terminated(chunk);
    terminated.push_back(0);
    // The size passed leaves out the added byte, so a plug-in that goes by length sees exactly the
    // stored data. Index 0 stands for the whole bank, 1 for the current program.
    PluginDispatch(instance, effSetChunk, wholeBank ? 0 : 1, static_cast<VstIntPtr>(chunk.size()), terminated.data());
}

SInt32 PluginProgramNumber(PluginInstance* instance)
{
    return static_cast<SInt32>(PluginDispatch(instance, effGetProgram));
}

// The name a program is shown under.
std::string ShownName(const PluginProgram& p, size_t index)
{
    // An unnamed program shows its one-based position in the merged list: index 4 reads as "5".
    return p.name.empty() ? std::to_string(index + 1) : p.name;
}

void ProgramsChanged()
{
    InvalidateEffectsWindow();
    // Each window kind has one bit, and the or keeps the marks that others have set.
    gWindowDirtyBits |= (1u << kGraphicEditorKind) | (1u << kTracksKind);
}

}  // namespace

// Works in up to four steps: forget the old lists on rebuild, read the factory programs, adopt the
// plug-in's program number, scan the preset files. Reading may switch the plug-in through its
// programs, and in that case the earlier program and state are put back.
void BuildPluginPrograms(PluginInstance* instance, bool select, bool rebuild, bool scanPresets, bool namesOnly)
{
    if (!instance || !instance->effect) return;
    const PluginInfo* info = GetPluginInfo(instance);
    // A CLAP plug-in leaves before anything is touched, so rebuild does not clear its lists
    // either.
    if (info && info->type == kPluginTypeClap) return;
    const UInt32 flags = InfoFlags(instance);
    if (rebuild) {
        instance->factoryPrograms.programs.clear();
        instance->factoryProgramsBuilt = false;
        // The additional programs are dropped only when a scan is asked for too; otherwise nothing
        // in this call would read them back.
        if (scanPresets) {
            instance->additionalPrograms.programs.clear();
            instance->presetsScanned = false;
        }
    }
    AEffect* e = instance->effect;
    if (!instance->factoryProgramsBuilt) {
        // With byName no parameter values are recorded. Chunk plug-ins belong here because their
        // state is not held as a parameter list.
        const bool byName = namesOnly || UsesChunks(instance) || (flags & kPluginFlagNamesOnly);
        // A plug-in that reports no programs still gets one turn, so that what it plays can be
        // listed.
        const SInt32 count = std::max<SInt32>(1, e->numPrograms);
        // Held until the earlier program and state are back, so that another thread taking the
        // same lock does not meet the plug-in halfway through the walk.
        std::lock_guard<PluginLock> hold(instance->lock);
        if (flags & kPluginFlagResetForPrograms) ResumePlugin(instance);
        const SInt32 previous = PluginProgramNumber(instance);
        // Plug-ins that do not name their programs by number name the program they play: each
        // is then set to be named.
        std::string first;
        // Program 0 is the probe for whether the plug-in names programs by number; the loop asks
        // for its name again.
        const bool indexed = IndexedName(instance, 0, &first);
        // The walk is spared only when names are enough and the plug-in gives them by number. If
        // values are wanted it is needed even with indexed names, since getParameter reports on
        // the program now playing.
        const bool walks = !byName || !indexed;
        // Walking the programs changes the plug-in's state; what the user set is given back.
        std::vector<float> kept;
        std::vector<UInt8> keptChunk;
        if (walks && UsesChunks(instance)) {
            void* data = nullptr;
            const VstIntPtr n = PluginDispatch(instance, effGetChunk, 1, 0, &data);
            // Copied at once, because the memory belongs to the plug-in, which may reuse it on a
            // later call.
            if (data && n > 0) keptChunk.assign(static_cast<UInt8*>(data), static_cast<UInt8*>(data) + n);
        } else if (walks) {
            kept = ReadAllParameters(instance);
        }
        for (SInt32 i = 0; i < count; ++i) {
            PluginProgram p;
            p.uniqueId = static_cast<UInt32>(e->uniqueID);
            std::string name;
            // Has to come before the name and the values are read, as both calls answer for the
            // selected program.
            if (walks) PluginSetProgram(instance, i);
            if (!indexed || !IndexedName(instance, i, &name)) name = walks ? CurrentName(instance) : std::string();
            // In names-only mode, a plug-in that reports 128 programs but names only the first 40
            // by number ends up with a list of 40. When values are read, an unnamed program stays
            // in the list and is shown by its number.
            if (!byName) {
                p.values = ReadAllParameters(instance);
            } else if (name.empty() || name[0] < 32 || name[0] > 126) {
                // A plug-in that stops naming its programs has no more of them.
                break;
            }
            p.name = name;
            instance->factoryPrograms.programs.push_back(std::move(p));
        }
        if (walks) {
            // The program number goes back first: selecting a program loads its stored values and
            // would overwrite the edits restored below.
            PluginSetProgram(instance, previous);
            if (!keptChunk.empty())
                GiveChunk(instance, keptChunk, false);
            else
                SetAllParameters(instance, kept);
        }
        // Set even when the loop stopped early or listed nothing, so a plug-in without names is
        // not asked again before a rebuild.
        instance->factoryProgramsBuilt = true;
    }
    if (select) {
        const SInt32 n = static_cast<SInt32>(instance->factoryPrograms.programs.size());
        const SInt32 current = PluginProgramNumber(instance);
        // The plug-in's number can lie past the list when its names ended early; the current
        // program then becomes 0.
        instance->currentProgram = current >= 0 && current < n ? current : 0;
    }
    // The lock was released at the end of the block above, so it is not held while files are read.
    if (scanPresets && !instance->presetsScanned && !(flags & kPluginFlagNamesOnly)) {
        PresetReadRequest request;
        request.uniqueId = static_cast<UInt32>(e->uniqueID);
        request.fileNames = (flags & kPluginFlagFileNames) != 0;
        std::vector<std::string> damaged;
        ScanPluginPresets(info ? GetPluginFileSpec(info) : std::string(), info ? PluginInfoName(info) : std::string(),
                          request, &instance->additionalPrograms, &damaged);
        // Set whatever the scan found, so that the same damaged files are not reported again each
        // time the menu opens.
        instance->presetsScanned = true;
        for (const std::string& path : damaged) {
            Str255 name;
            CToPString(std::filesystem::path(path).filename().c_str(), name);
            ReportErrorNamingFile(kPresetFileDamaged, name);
        }
    }
}

void RebuildPluginPrograms(PluginInstance* instance)
{
    if (!instance || !instance->factoryProgramsBuilt) return;
    // Only the names are read again: the values the list holds stay.
    for (size_t i = 0; i < instance->factoryPrograms.programs.size(); ++i) {
        std::string name;
        // A program the plug-in will not name by number keeps the name it had.
        if (IndexedName(instance, static_cast<SInt32>(i), &name)) instance->factoryPrograms.programs[i].name = name;
    }
}

// The result is a copy, so changing it leaves the instance alone. A position in it is the index
// that ApplyProgram takes.
ProgramBank MergedProgramList(const PluginInstance* instance)
{
    ProgramBank merged;
    if (!instance) return merged;
    merged.programs = instance->factoryPrograms.programs;
    merged.programs.insert(merged.programs.end(), instance->additionalPrograms.programs.begin(),
                           instance->additionalPrograms.programs.end());
    return merged;
}

SInt32 ProgramCount(PluginInstance* instance)
{
    if (!instance || !instance->effect) return 0;
    // A plug-in with several programs gives its own figure, without the additional ones: 64
    // reported and 10 from files make 64, while one reported, one factory entry and 10 from files
    // make 11.
    if (instance->effect->numPrograms > 1) return instance->effect->numPrograms;
    return static_cast<SInt32>(instance->factoryPrograms.programs.size() + instance->additionalPrograms.programs.size());
}

std::string CurrentProgramName(const PluginInstance* instance)
{
    if (!instance || instance->currentProgram < 0) return std::string();
    const size_t c = static_cast<size_t>(instance->currentProgram);
    const auto& f = instance->factoryPrograms.programs;
    const auto& a = instance->additionalPrograms.programs;
    if (c < f.size()) return ShownName(f[c], c);
    // With 16 factory programs, current program 18 is additional entry 2, and without a name it
    // shows as "19", its place in the merged list.
    if (c - f.size() < a.size()) return ShownName(a[c - f.size()], c);
    return std::string();
}

std::string ShownProgramName(PluginInstance* instance)
{
    if (!instance || !instance->effect) return std::string();
    // Once the list is built it alone decides, so after a parameter edit the name is empty even if
    // the plug-in would still give one.
    if (instance->factoryProgramsBuilt) return CurrentProgramName(instance);
    // Before the menu first opens (a song just read, for one) the plug-in names what it plays.
    return instance->effect->numPrograms > 0 ? CurrentName(instance) : std::string();
}

namespace {

// The plug-in's factory slots take the programs of a bank file; the program it played stays
// chosen.
OSErr LoadBankReference(PluginInstance* instance, const PluginProgram& record)
{
    PresetReadRequest request;
    request.uniqueId = static_cast<UInt32>(instance->effect->uniqueID);
    // The loop below needs one entry for each program in the bank, not a single entry for the
    // file.
    request.expandBanks = true;
    request.fileNames = (InfoFlags(instance) & kPluginFlagFileNames) != 0;
    ProgramBank bank;
    const OSErr err = ReadPresetFile(record.bankFile, request, &bank);
    if (err != noErr) return err;
    // Up to here this function has sent nothing to the plug-in, so either failure leaves its slots
    // as they were.
    if (bank.programs.empty()) return kPresetFileNotPreset;
    const SInt32 previous = PluginProgramNumber(instance);
    const SInt32 slots = std::max<SInt32>(1, instance->effect->numPrograms);
    // Stops at the shorter of the two: a bank of 128 gives a plug-in with 16 slots its first 16,
    // and a bank of 5 leaves slots 5 to 15 in the plug-in alone.
    for (SInt32 i = 0; i < slots && static_cast<size_t>(i) < bank.programs.size(); ++i) {
        // The slot is selected first because the name and parameter calls act on the current
        // program.
        PluginSetProgram(instance, i);
        char name[kVstMaxProgNameLen + 1] = {};
        std::strncpy(name, bank.programs[static_cast<size_t>(i)].name.c_str(), kVstMaxProgNameLen);
        PluginDispatch(instance, effSetProgramName, 0, 0, name);
        SetAllParameters(instance, bank.programs[static_cast<size_t>(i)].values);
    }
    // Programs without a slot are dropped, so that a factory index remains a program number the
    // plug-in knows.
    bank.programs.resize(std::min(bank.programs.size(), static_cast<size_t>(slots)));
    instance->factoryPrograms = std::move(bank);
    PluginSetProgram(instance, previous);
    instance->currentProgram = previous;
    return noErr;
}

}  // namespace

// Takes one of three ways: a record that refers to a bank file loads the file, one with a chunk
// hands the chunk over, and for the rest the name is set and then, if wanted, every parameter.
OSErr ApplyProgram(PluginInstance* instance, SInt32 index, bool fromMenu, bool setValues)
{
    if (!instance || !instance->effect) return paramErr;
    const SInt32 factory = static_cast<SInt32>(instance->factoryPrograms.programs.size());
    const SInt32 total = factory + static_cast<SInt32>(instance->additionalPrograms.programs.size());
    // With both lists empty every index is refused. With 16 factory and 8 additional programs,
    // index 20 is additional entry 4 and index 24 is an error.
    if (index < 0 || index >= total) return paramErr;
    const bool isFactory = index < factory;
    // A copy, because the steps below can replace the factory list or write into its entries while
    // the record is still being read.
    PluginProgram record = isFactory ? instance->factoryPrograms.programs[static_cast<size_t>(index)]
                                     : instance->additionalPrograms.programs[static_cast<size_t>(index - factory)];
    std::lock_guard<PluginLock> hold(instance->lock);
    if (InfoFlags(instance) & kPluginFlagResetForPrograms) ResumePlugin(instance);
    if (fromMenu && isFactory) PluginSetProgram(instance, index);
    // Read after the program change above, so it is the new slot for a factory choice from the
    // menu and the slot already playing for an additional program.
    const SInt32 current = PluginProgramNumber(instance);
    bool valuesWanted = setValues;
    // Comes before the test for a chunk: a bank listed by SavePluginPreset holds a path and no
    // state, and would otherwise be applied as a mere name.
    if (record.flags & kProgramBankFile) return LoadBankReference(instance, record);
    if (!record.state.empty()) {
        GiveChunk(instance, record.state, (record.flags & kProgramWholeBank) != 0);
        // A chunk may change how many parameters the plug-in has, so the instance's count is taken
        // again.
        instance->numParams = instance->effect->numParams;
        instance->currentProgram = index;
    } else {
        std::string name = record.name;
        // A name taken from a file keeps no ".fxp" or ".fxb".
        const size_t dot = name.rfind('.');
        // The last dot counts, and only with an f after it: "Pad.fxp" becomes "Pad", while "Vol.
        // 2" stays whole.
        if (dot != std::string::npos && dot + 1 < name.size() && (name[dot + 1] == 'F' || name[dot + 1] == 'f'))
            name.resize(dot);
        char buffer[kVstMaxProgNameLen + 1] = {};
        std::strncpy(buffer, name.c_str(), kVstMaxProgNameLen);
        PluginDispatch(instance, effSetProgramName, 0, 0, buffer);
        if (!isFactory && current >= 0 && current < factory) {
            // An additional program plays in the plug-in's current slot, which takes its name and
            // values.
            PluginProgram& slot = instance->factoryPrograms.programs[static_cast<size_t>(current)];
            slot.name = record.name;
            if (!UsesChunks(instance)) slot.values = record.values;
            // If additional program 18 is chosen while slot 3 plays, slot 3 takes its name and 3
            // becomes current, not 18.
            instance->currentProgram = current;
        } else {
            // Reached by factory programs, and by additional ones when the plug-in's number lies
            // outside the factory list.
            instance->currentProgram = isFactory ? index : current;
        }
    }
    if (fromMenu && isFactory) {
        std::string name;
        // The plug-in has the last word on the name of its slot; an empty answer leaves the list's
        // name alone.
        if (!IndexedName(instance, index, &name)) name = CurrentName(instance);
        if (!name.empty()) instance->factoryPrograms.programs[static_cast<size_t>(index)].name = name;
        // For these plug-ins selecting the number is enough, and values in the list are not sent
        // over it.
        if (InfoFlags(instance) & kPluginFlagNamesOnly) valuesWanted = false;
    }
    // Comes last, since a program change would overwrite the values. A record with a chunk has
    // already set the whole state.
    if (valuesWanted && record.state.empty() && !UsesChunks(instance)) SetAllParameters(instance, record.values);
    return noErr;
}

OSErr SelectPluginProgram(PluginInstance* instance, SInt32 index)
{
    // Building first gives the index a list to refer to, even if the menu has never been opened. A
    // null instance passes through and comes back from ApplyProgram as paramErr.
    BuildPluginPrograms(instance, false, false, true, false);
    const OSErr err = ApplyProgram(instance, index, true, true);
    if (err == noErr) InvalidateEffectsWindow();
    return err;
}

PluginProgram CapturePluginProgram(PluginInstance* instance, const PluginProgram& record)
{
    PluginProgram p;
    p.uniqueId = instance && instance->effect ? static_cast<UInt32>(instance->effect->uniqueID) : record.uniqueId;
    p.name = record.name;
    // The state is taken over from the record; a caller that wants the plug-in's present chunk
    // calls StoreCurrentChunk afterwards.
    p.state = record.state;
    // The bank-file mark is removed because the new record holds its own values and no path.
    p.flags = (record.flags & ~kProgramBankFile) | kProgramCaptured;
    if (instance) p.values = ReadAllParameters(instance);
    return p;
}

bool StoreCurrentChunk(PluginInstance* instance, PluginProgram* program, bool wholeBank)
{
    if (!instance || !instance->effect || !program) return false;
    void* data = nullptr;
    const VstIntPtr n = PluginDispatch(instance, effGetChunk, wholeBank ? 0 : 1, 0, &data);
    // The program is written to only after this test, so on false it is unchanged.
    if (!data || n <= 0) return false;
    program->state.assign(static_cast<UInt8*>(data), static_cast<UInt8*>(data) + n);
    program->flags = (program->flags | kProgramHasChunk) & ~kProgramBankFile;
    if (wholeBank)
        program->flags |= kProgramWholeBank;
    else
        program->flags &= ~kProgramWholeBank;
    // The chunk now holds the full state, and old values beside it could contradict it.
    program->values.clear();
    return true;
}

void ReplaceOrAddPreset(PluginInstance* instance, PluginProgram program)
{
    if (!instance) return;
    auto& list = instance->additionalPrograms.programs;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const PluginProgram& p) { return strcasecmp(p.name.c_str(), program.name.c_str()) == 0; });
    size_t at;
    if (same != list.end()) {
        *same = std::move(program);
        at = static_cast<size_t>(same - list.begin());
    } else {
        list.push_back(std::move(program));
        at = list.size() - 1;
    }
    // With 16 factory programs, a preset replaced at position 2 makes 18 current.
    instance->currentProgram = static_cast<SInt32>(instance->factoryPrograms.programs.size() + at);
}

bool ProgramNamesChanged(PluginInstance* instance)
{
    if (!instance || !instance->factoryProgramsBuilt) return false;
    const auto& f = instance->factoryPrograms.programs;
    const size_t n = f.size();
    bool changed = false;
    for (size_t i = 0; i < n && !changed; ++i) {
        // In a list of 128 only 0 to 3 and 124 to 127 are asked for; eight names or fewer are all
        // compared.
        if (i >= 4 && i + 4 < n) continue;
        std::string name;
        if (IndexedName(instance, static_cast<SInt32>(i), &name) && name != f[i].name) changed = true;
    }
    if (changed) RebuildPluginPrograms(instance);
    return changed;
}

void ParameterEdited(PluginInstance* instance, int parameter, float value)
{
    if (!instance || !instance->effect || !instance->effect->setParameter) return;
    if (parameter < 0 || parameter >= instance->effect->numParams) return;
    {
        // The lock covers just the call into the plug-in and is released before the document and
        // the window are marked.
        std::lock_guard<PluginLock> hold(instance->lock);
        instance->effect->setParameter(instance->effect, parameter, std::clamp(value, 0.0f, 1.0f));
    }
    // Only a change from a chosen program to none gets here, so a long drag of one control marks
    // the document once.
    if (instance->currentProgram >= 0) {
        instance->currentProgram = -1;
        MarkDocumentDirty();
    }
    InvalidateEffectsWindow();
}

OSErr SavePluginPreset(PluginInstance* instance, const std::string& path, bool bank)
{
    if (!instance || !instance->effect) return paramErr;
    // The factory list has to exist before it is saved or a record is picked from it; no preset
    // files are scanned for this.
    BuildPluginPrograms(instance, false, false, false, false);
    const UInt32 id = static_cast<UInt32>(instance->effect->uniqueID);
    const bool chunks = UsesChunks(instance);
    ProgramBank data;
    if (bank && !chunks) {
        data = instance->factoryPrograms;
    } else {
        PluginProgram record;
        const auto& f = instance->factoryPrograms.programs;
        const SInt32 c = instance->currentProgram;
        if (c >= 0 && static_cast<size_t>(c) < f.size()) record = f[static_cast<size_t>(c)];
        // The record's old chunk is dropped so that the file gets the plug-in's present values or
        // the chunk fetched below.
        record.state.clear();
        data.programs.push_back(CapturePluginProgram(instance, record));
        if (chunks && !StoreCurrentChunk(instance, &data.programs.front(), bank)) return paramErr;
    }
    const OSErr err = WritePresetFile(path, data, bank, id);
    // The list is changed only after the file is written, so a failed save adds no entry.
    if (err != noErr) return err;
    const std::string fileName = std::filesystem::path(path).filename().string();
    PluginProgram listed;
    if (bank && !chunks) {
        listed.uniqueId = id;
        listed.flags = kProgramHasChunk | kProgramWholeBank | kProgramBankFile;
        // Just the path is listed; the programs are read from the file when the entry is applied.
        listed.bankFile = path;
        listed.name = fileName;
    } else {
        listed = data.programs.front();
        listed.name = bank ? fileName : NameWithoutExtension(fileName);
    }
    if (listed.name.size() > kProgramNameLength) listed.name.resize(kProgramNameLength);
    ReplaceOrAddPreset(instance, std::move(listed));
    return noErr;
}

namespace {

// Carries SaveWithDialog's arguments through the context's data pointer to WriteChosenPreset. It
// lives on SaveWithDialog's stack and must not be used after that returns.
struct SaveRequest {
    PluginInstance* instance;
    bool bank;
};

OSErr WriteChosenPreset(FSSpec* spec, SaveChoiceContext* context)
{
    const auto* request = static_cast<const SaveRequest*>(context->data);
    char path[1024] = {};
    if (FSSpecToNativePathName(spec, path, sizeof path, 0) != noErr) return bdNamErr;
    std::string file = path;
    const std::string name = std::filesystem::path(file).filename().string();
    // A name without a dot gets the extension: "Lead" becomes "Lead.fxp".
    if (name.find('.') == std::string::npos) file += request->bank ? ".fxb" : ".fxp";
    return SavePluginPreset(request->instance, file, request->bank);
}

constexpr OSType kProgramFileType = FourCharCode("fxp "), kBankFileType = FourCharCode("fxb ");

OSErr SaveWithDialog(PluginInstance* instance, bool bank)
{
    const PluginInfo* info = GetPluginInfo(instance);
    std::string name = CurrentProgramName(instance);
    if (name.empty()) name = "Untitled";
    name += bank ? ".fxb" : ".fxp";
    Str255 defaultName;
    CToPString(name.c_str(), defaultName);
    const std::string folder =
        PresetFolderOfPlugin(info ? GetPluginFileSpec(info) : std::string(), info ? PluginInfoName(info) : std::string());
    FSSpec folderSpec{};
    // A folder that cannot be turned into a spec is no error; the dialog is simply given no
    // folder.
    const bool haveFolder = NativePathNameToFSSpec(folder.c_str(), &folderSpec, 0) == noErr;
    FSSpec chosen{};
    SaveRequest request{instance, bank};
    SaveChoiceContext context;
    context.data = &request;
    const OSType types[] = {bank ? kBankFileType : kProgramFileType};
    return ChooseFileToSaveThen(types, 1, 0, defaultName, &chosen, haveFolder ? &folderSpec : nullptr,
                                kKnownSaveEfxPreset, WriteChosenPreset, &context);
}

}  // namespace

bool ProgramMenu(PluginInstance* instance, short h, short v)
{
    if (!instance || !instance->effect) return false;
    const UInt32 flags = InfoFlags(instance);
    // The plug-in's program number is adopted only on the first build. Later a -1 means the
    // parameters were edited, and it has to stay so that no item is ticked.
    BuildPluginPrograms(instance, instance->currentProgram < 0 && !instance->factoryProgramsBuilt, false, true, false);
    // Runs before the lists are merged, because the merged copy would otherwise show the old
    // names.
    if (flags & kPluginFlagNamesOnly) ProgramNamesChanged(instance);
    const ProgramBank merged = MergedProgramList(instance);
    const size_t factory = instance->factoryPrograms.programs.size();
    // Lists this long are not shown whole.
    constexpr size_t kLongestList = 1024;
    const size_t shown = (flags & kPluginFlagNamesOnly) ? std::min(merged.programs.size(), kLongestList)
                                                         : merged.programs.size();
    BeginPopupMenu();
    AppendPopupItemC("Save Preset As...");
    AppendPopupItemC("Save Factory Slots as Bank...");
    AppendPopupItemC("-- Factory Slots --");
    // Items count from 0: two save items, this heading, then the programs from 3.
    DisablePopupItem(2);
    if (flags & kPluginFlagNamesOnly) {
        DisablePopupItem(0);
        DisablePopupItem(1);
    }
    constexpr int kFirstProgramItem = 3;
    int item = kFirstProgramItem;
    int separator = -1;
    for (size_t i = 0; i < shown; ++i, ++item) {
        if (i == factory) {
            AppendPopupItemC("-- Additional Banks and Programs --");
            separator = item;
            DisablePopupItem(item);
            // The heading takes a place in the menu but not in the program list, so item moves on
            // once more than i.
            ++item;
        }
        AppendPopupItemC(ShownName(merged.programs[i], i).c_str());
        if (static_cast<SInt32>(i) == instance->currentProgram) CheckPopupItem(item);
    }
    SetPopupItemsPerColumn(std::clamp(item, 8, 32));
    if (!RunPopupMenu(h, v, 0, true)) return false;
    const int chosen = PopupChoice();
    bool applied = false;
    OSErr err = noErr;
    if (chosen == 0 || chosen == 1) {
        err = SaveWithDialog(instance, chosen == 1);
        if (err == userCanceledErr) err = noErr;
    } else if (chosen >= kFirstProgramItem && chosen != separator) {
        // With 16 factory programs the second heading is item 19. Item 18 gives 15, the last
        // factory program, and item 20 gives 20 - 3 - 1 = 16, the first additional one.
        const SInt32 index = chosen - kFirstProgramItem - (separator >= 0 && chosen > separator ? 1 : 0);
        err = ApplyProgram(instance, index, true, true);
        applied = err == noErr;
        if (applied) MarkDocumentDirty();
    }
    if (err != noErr) ReportError(err);
    ProgramsChanged();
    return applied;
}
