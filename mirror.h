// The mirror between the two areas, without widgets: the text and the code
// list it converts to or is read from. It hears of every change of either
// area, and says what to replace in the other one so that the two stay one
// truth: after an edit of the text, the codes are the text's conversion;
// after an edit of the codes, the text is what they read back to, up to a
// token that does not read (the stop, which the code area marks).
//
// It keeps the correspondence of the two (engine::WrittenMap while the codes
// are as written from the text, engine::CodeMap while the text is as read from
// the codes), the settings the codes were written or read with, and the burst:
// the run of the user's typing (or of setting changes) whose rewrites of the
// other area make one group there, which the area's history undoes at once.
//
// Positions are an area's own units (line breaks as '\n'), as qsizetype;
// kNone where there is none.
#pragma once

#include "engine/code_map.h"
#include "engine/codes.h"
#include "engine/written_map.h"

#include "text/gap_text.h"

#include <QString>

#include <algorithm>
#include <optional>

class Mirror {
public:
    using Position = qsizetype;
    static constexpr Position kNone = -1;
    // A code list longer than this many units is not written: it would take
    // gigabytes, more than the window can hold.
    static constexpr Position kMaxCodes = Position(1) << 30;

    enum class Area { Text, Codes };
    // How the codes are written (engine::Notation, in the window's strings).
    struct Settings {
        Settings() = default;
        Settings(QString prefix, engine::Radix radix) : separator(std::move(prefix)), radix(radix) {}

        QString separator = QStringLiteral("#");  // the prefix
        engine::Radix radix = engine::Radix::Decimal;
        QString suffix;
        QString between;
        engine::Unit unit = engine::Unit::Utf16;
        bool lowercase = false;
        int digits = engine::Notation::kRadixDigits;
        bool keepAscii = false;
        bool operator==(const Settings&) const = default;
        engine::Notation notation() const;
        static Settings Of(const engine::Notation& notation);
    };
    struct Span {
        Position from = 0, length = 0;
        bool operator==(const Span&) const = default;
    };
    // What to do after a change: replace [from, from + removed) of `area` with
    // `text` (one of the rewrites of `group`, which undo at once), and set the code
    // area's stop mark anew. `refused` says why nothing could be written.
    struct Reply {
        bool replace = false;
        Area area = Area::Codes;
        Position from = 0, removed = 0;
        QString text;
        qint64 group = 0;
        std::optional<Span> mark;
        QString refused;
    };

    // A text of at least this many units has its codes rewritten for new settings in slices.
    static constexpr Position kSliceFrom = Position(1) << 20;
    // The text units one slice rewrites the codes of.
    static constexpr Position kSliceUnits = Position(1) << 16;

    explicit Mirror(Position maxCodes = kMaxCodes, Position sliceFrom = kSliceFrom, Position sliceUnits = kSliceUnits)
        : maxCodes_(maxCodes), sliceFrom_(sliceFrom), sliceUnits_(std::max<Position>(sliceUnits, 2)) {}

    const Settings& settings() const { return settings_; }

    // One change of an area: [from, from + removed.size()) became `added` units. `revision` is the
    // change's id in its area's history: a change with the revision of the one before continues its
    // burst. Every change is told, the ones this mirror asked for too (`own`).
    struct Change {
        Position from = 0;
        QString removed;  // the units that went, as they were
        Position added = 0;
        qint64 revision = 0;
        bool own = false;
    };

    // An area changed; the areas' texts are as after the change, read in parts (gap_text.h): what a
    // key's conversion reads lies near the key. The user's change converts: what the other area
    // becomes. The mirror's own changes only move what it keeps with them.
    Reply Changed(Area area, const Change& change, TextReads& text, TextReads& codes);

    // The settings changed. When the codes are exactly the text's conversion
    // with the old settings (written from the text, or read back to it without
    // a stop), they are written anew from the text, one undo step of the code
    // area; otherwise they stay, and the new settings apply from the next
    // edit. The text never changes. Setting changes with no edit between them
    // (a separator typed key by key) rewrite the codes in one step.
    Reply SetSettings(const Settings& settings, TextReads& text, TextReads& codes);
    // The same, for a window that shows part of the codes: where the codes are to be written anew
    // for a text of at least sliceFrom units, in plain notations (no kept ASCII, old or new), only
    // the codes of the text `first` (what the code area shows, the text widened around it) are
    // rewritten at once, and the rest waits for RewriteSlice. Meanwhile the code list holds the new
    // settings' codes for the text rewritten() and the old settings' codes around it; CodesOf and
    // TextOf map both. All replies of one rewrite are of one group. The text must not change until
    // the rewrite is done: FinishRewrite ends it at once (a user's edit of the text that comes
    // anyway is written with the rest in one reply; one of the codes has them read as they stand).
    // A setting changed again meanwhile rewrites all the codes at once.
    Reply SetSettings(const Settings& settings, TextReads& text, TextReads& codes, Span first);
    bool rewriting() const { return pending_.has_value(); }
    // The text whose codes are in the new settings while rewriting().
    Span rewritten() const;
    // The next slice of a rewrite: the codes of up to sliceUnits more units of the text, after the
    // part done (then before it). The last one ends the rewrite.
    Reply RewriteSlice(TextReads& text, TextReads& codes);
    // All of the rest of a rewrite at once.
    Reply FinishRewrite(TextReads& text, TextReads& codes);

    // The codes of the text positions [from, to), and the text positions of
    // the codes [from, to) (or of the token around `from` where from == to).
    Span CodesOf(TextReads& text, TextReads& codes, Position from, Position to);
    Span TextOf(TextReads& text, TextReads& codes, Position from, Position to);
    static constexpr Position kEndsOnly = 4096;  // a longer run of codes maps its two ends only
    // A code list this long or longer is written with room after it for the code area's edits.
    static constexpr Position kRoomFrom = Position(1) << 16;

    // Whether the codes are as written from the text (else: the text as read from them).
    bool codesWritten() const { return codesWritten_; }

private:
    // A change of the text to convert: its codes [codeFrom, codeTo) give way to those of the text
    // [from, from + added), or (not `inPlace`) all of the codes are written anew.
    struct TextEdit {
        Position from = 0, added = 0;
        bool inPlace = false;
        std::size_t codeFrom = 0, codeTo = 0;
        // The text between two codes that the new codes take before them (they follow
        // codes), or after them (they begin the list, and codes follow).
        bool betweenBefore = false, betweenAfter = false;
    };
    // A change of the codes to convert.
    struct CodesEdit {
        Position from = 0, removed = 0, added = 0;
    };
    Reply TextChanged(const Change& change, TextReads& text, TextReads& codes);
    // `change`: the units [from, from + added) replaced, as they were.
    std::optional<Reply> KeptInPlace(Position from, Position added, const QString& change, TextReads& text,
                                     TextReads& codes, qint64 group);
    Reply CodesChanged(const Change& change, TextReads& text, TextReads& codes);
    Reply FromText(const TextEdit& edit, TextReads& text, TextReads& codes, qint64 group);
    // `reread`: all of the codes read again, whatever the map knew.
    Reply FromCodes(const CodesEdit& edit, TextReads& text, TextReads& codes, qint64 group, bool reread = false);
    bool KnowWrittenCodes(const CodesEdit& edit, QStringView text);
    Reply WriteAll(QStringView text, QStringView codes, qint64 group);
    qint64 GroupOf(Area area, qint64 revision);
    Reply Refuse();
    void Prime(TextReads& codes);
    Span StopMark(TextReads& codes, std::size_t stoppedAt);
    // The map that tells where the codes of the text stand: the writer's arithmetic where it can,
    // or the codes read back (text that keeps its ASCII), settled after the code area's changes.
    bool ByArithmetic() const { return codesWritten_ && !notation_.Mixed(); }
    void SettleMap(TextReads& codes);
    // The code list of `text` (line breaks as '\n'), or nothing when too large.
    std::optional<QString> CodesFor(QStringView text) const;

    // A rewrite in slices under way: the codes of the text [lo, hi), at [codeLo, codeHi) of the
    // list, are in the new settings; those around them in `old`.
    struct Pending {
        Settings old;
        Position lo = 0, hi = 0, codeLo = 0, codeHi = 0;
        qint64 group = 0;
        engine::WrittenMap map;  // the new codes' arithmetic, over the text from `lo` on
    };
    std::optional<Pending> pending_;
    Reply RewritePiece(QStringView text, Position from, Position to);
    void EndRewrite();
    Position OldCodeStart(QStringView text, Position position);  // in the list as it stands
    Span PendingCodesOf(QStringView text, Position from, Position to);
    Span PendingTextOf(QStringView text, Position from, Position to);

    Position maxCodes_;
    Position sliceFrom_, sliceUnits_;
    Settings settings_;
    engine::CodeMap map_;         // between the codes and the text they read back to
    engine::WrittenMap written_;  // between the text and the codes written from it
    bool codesWritten_ = true;    // the codes are as written from the text (both empty at first)
    Settings writtenSettings_;    // how they were written
    engine::Notation notation_;   // settings_ as the engine takes them
    bool stopped_ = false;        // reading the codes found a token that does not read
    Span mark_;                   // where the code area's mark stands, as the last reply set it
    // Units of the text whose codes read back as something else (a lone
    // surrogate half reads as "?", U+0000 as nothing): while there are none,
    // codes written from the text read back to it exactly.
    qsizetype unreadable_ = 0;
    // The user's burst of edits in one area (one change id), and the group its
    // rewrites of the other area are of; a new burst, a new group.
    struct Burst {
        std::optional<Area> area;  // none for a burst of setting changes
        qint64 revision = 0;
        qint64 group = 1;
    } burst_;
    qint64 lastGroup_ = 1;
    bool settleOwn_ = false;  // the map reads the next change of the codes, the mirror's own, at once
    // After edits of the codes that were the text's conversion before them (plain notations): the
    // codes are still the text's own conversion but for those of the text [from, to), which read
    // back to it and are `excess` units longer than the writer would write them (they may be
    // written otherwise: leading zeros, lower-case digits, blanks as layout). The next edit of the
    // text writes that part anew with its own, where writing all of the codes would give the same.
    struct Near {
        bool any = false;  // a part that may differ; none: the codes are all the text's own
        Position from = 0, to = 0;
        Position excess = 0;
    };
    std::optional<Near> near_;
    void FollowCodes(std::optional<Near> near, Position from, Position to, const QString& part, TextReads& text,
                     Position codesDelta);
    std::optional<TextEdit> NearEdit(Position from, Position added, const QString& gone, TextReads& text);
    bool NearIsWritten(TextReads& text, TextReads& codes);
    Position WrittenSize(QStringView part, bool first) const;
};
