#pragma once

#include "CThreadBase.h"

#include <QString>
#include <QStringList>

class CPD;

// A marquee: runs text through one line of the display, one frame after
// another, on a worker thread of its own. Modes 0 to 3 run a character
// marquee over cell texts, modes 12 to 15 a message marquee over a list of
// messages; modes 2, 3, 14 and 15 write the lower line, the others the upper.
//
// The fields below are written only by the controlling thread and only while
// no worker runs (ScrollCells and ScrollMessages stop the worker first); the
// worker reads them. Thread start and join order those accesses.
class CPDScrollThread : public CThreadBase {
public:
    CPDScrollThread();
    ~CPDScrollThread() override;

    int Run() override;

    // Starts a character marquee over the first count cell texts. With a null
    // display model returns false and changes nothing. A count beyond the
    // array is cut to the array; with no cells the mode is stored and nothing
    // starts.
    virtual bool ScrollCells(CPD* pd, const QStringList& cells, int count, int mode);
    // Starts a message marquee over the messages. With a null display model
    // returns false and changes nothing; with no messages nothing starts.
    virtual bool ScrollMessages(CPD* pd, const QStringList& messages, int mode);

    int GetMode() const { return m_nMode; }

protected:
    QStringList m_cells;
    int m_nCells = 0;
    CPD* m_pPD = nullptr;
    int m_nMode = -1;
    QStringList m_messages;

private:
    int Columns() const;
    int FirstCell(int columns) const;
    void ShowFrame(int first, const QStringList& frame) const;
    // Shows the characters placed from column (which may be negative), then
    // pauses; false as soon as the worker is no longer wanted.
    bool Step(const QStringList& chars, int column, int columns, int pauseMs) const;
    int RunCharacters();
    int RunMessages();
    bool ScrollMessageLeft(const QString& message, int columns) const;
    bool ScrollMessageRight(const QString& message, int columns) const;
};
