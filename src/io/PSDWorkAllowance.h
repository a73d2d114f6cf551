#pragma once

#include <QString>
#include <QtGlobal>

// What one layered Photoshop read may spend on work whose cost grows with numbers read from the
// file rather than with its pixels: drawing outlines (row crossings times width), softening
// feathered masks (the pixels blurred), laying out gradient stops (stops and points), drawing
// type layers (units times the glyph square), telling Normal folders from pass-through and folders
// whose layers overlap (the pixels the layers show, the tiles of the sets they make). Each such step is costed before it runs and taken off
// the one allowance of the read; a step over what is left is refused (the read ends with
// PSDError, naming the limit) or left out with a note naming it. The pixels the read makes are
// charged apart, to its pixel budget. Work that grows only with the bytes of the file (records,
// descriptors, layer effects, which are left out and only looked for) needs no charge.
//
// One unit is about ten nanoseconds of one core: the whole allowance is some two seconds of the
// costliest work. Not thread-safe: one read owns its allowance.
class PSDWorkAllowance
{
public:
    static constexpr qint64 maxWork = 200'000'000;

    explicit PSDWorkAllowance(qint64 work = maxWork);

    // Takes `work` off what is left when it fits: true. Else false, and nothing is taken.
    bool take(qint64 work);
    // take(), else refuses the read: PSDError TooMuchWork, its message `what` followed by
    // limitSentence().
    void charge(qint64 work, const QString &what);

    qint64 left() const { return m_left; }
    // The work taken so far.
    qint64 spent() const { return m_spent; }

    // "Vellanor reads a Photoshop file with up to 200 million steps of such work in all."
    static QString limitSentence();
    // "the work allowed for reading one file (200 million steps)": how the note of a step left
    // out over the allowance names it.
    static QString limitPhrase();

private:
    qint64 m_left;
    qint64 m_spent = 0;
};
