// A text console: a grid of kept lines with a write cursor, fed one byte at a
// time, and a queue of the characters typed into it. It knows nothing of a
// port: the owner writes what arrived and takes the typed characters.
//
// Received bytes act as on a teletype: printable bytes (32..255, shown in the
// Windows-1252 code page as the buffer editor shows them, "." for $7F and the
// five codes without a character) overwrite the cell at the cursor and wrap
// after the last column, CR returns to column 0, LF goes one line down keeping
// the column, BS steps back one column and blanks that cell, BEL beeps; every
// other control byte shows nothing. Below the last kept line the oldest line
// is dropped. The view follows the cursor after each write.
//
// Typed characters (the control characters included: Enter 13, Backspace 8,
// Esc 27, Ctrl+letter 1..26; the others as their Windows-1252 bytes, "€" as
// $80) queue first in, first out, up to a fixed depth; a character typed while
// the queue is full is dropped. Tab moves the focus on. Keys that produce no
// character scroll the view. Keys with Alt held (not AltGr) are no characters:
// they go on to the window's access keys and menus.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <deque>
#include <string>

namespace zelvanor::platform {

class Console : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit Console(int cols = 120, int rows = 5000, QWidget* parent = nullptr);

    static constexpr size_t kInputQueueDepth = 64;

    // Output.
    void WriteChar(uint8_t c);
    void Write(const std::string& text);
    // Blanks all lines and puts the cursor at the top left; the typed
    // characters stay queued.
    void Clear();

    // Input.
    bool KeyPressed() const { return !input_.empty(); }
    // The oldest typed character; 0 when none waits.
    uint8_t ReadKey();
    // Queues a character as if it had been typed.
    void PutKey(uint8_t c);

    // What the console holds, for the owner and for tests.
    int Cols() const { return cols_; }
    int Rows() const { return rows_; }
    // Lines in use: from the first kept line to the cursor's line.
    int LineCount() const { return static_cast<int>(lines_.size()); }
    // The line's cells (the received bytes), trailing blanks cut off.
    std::string Line(int row) const;
    // The line as it is drawn, and the character drawn for a byte.
    QString ShownLine(int row) const;
    static QChar ShownChar(uint8_t c);
    int CursorRow() const { return cursorRow_; }
    int CursorCol() const { return cursorCol_; }
    // Where a cell is drawn in the viewport at the present scroll position;
    // every cell is the same whole number of pixels wide.
    QRect CellRect(int row, int col) const;
    int CellWidthPx() const { return cellWidthPx_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Puts one byte into the grid; false when it changed nothing.
    bool PutByte(uint8_t c);
    void NewLine();
    // After writing: the scroll range, the view on the cursor, a repaint.
    void FollowCursor();
    void UpdateScrollBars();
    void TrackCursor();
    void MeasureCells();
    int VisibleRows() const;
    int VisibleCols() const;

    const int cols_;
    const int rows_;
    // Each line holds exactly cols_ cells.
    std::deque<std::string> lines_;
    int cursorRow_ = 0;
    int cursorCol_ = 0;
    std::deque<uint8_t> input_;
    bool linesChanged_ = false;
    int cellWidthPx_ = 1;
    int lineHeightPx_ = 1;
    int ascentPx_ = 0;
};

}  // namespace zelvanor::platform
