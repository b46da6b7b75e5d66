// The hex view of the buffer editor: 16 bytes a line, each line led by its
// offset ("0x" and hex digits, then ":"), a hex column and a character column.
//
// Editing only overwrites: a hex digit typed in the hex column replaces one
// nibble, a character typed in the character column replaces one byte, and
// every such key is one undo step ("Byte changed"). Nothing the user does in
// the view inserts or deletes bytes; only InsertBuffer changes the size.
//
// The view paints only the lines that are visible, so a 12 KB document opens,
// scrolls and takes keys without delay.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QUndoStack>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelvanor::platform {

class HexView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kBytesPerLine = 16;

    explicit HexView(QWidget* parent = nullptr);
    ~HexView() override;

    // Starts a new, empty document. The name is kept only as a label; no file
    // is read or written. Clears the undo history and the change marks.
    void CreateEmptyFile(const QString& name);
    QString FileName() const { return fileName_; }

    // Inserts a copy of `count` bytes at `position` (0 .. DataSize()) as one
    // undo step, described "Insert buffer". Throws std::out_of_range for a
    // position outside the document or a negative count.
    void InsertBuffer(const uint8_t* data, int count, int position);

    int DataSize() const { return static_cast<int>(data_.size()); }

    // Throw std::out_of_range("Invalid SelStart"/"Invalid SelEnd") for an
    // index outside the document. Setting the start moves the caret there.
    void SetSelStart(int index);
    void SetSelEnd(int index);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }

    // The byte at `index`; throws std::out_of_range("Invalid GetMemory index")
    // outside the document.
    uint8_t GetMemory(int index) const;

    // Whether the byte differs from the document as it was loaded, i.e. was
    // overwritten since the last CreateEmptyFile (undo takes the mark back).
    bool IsChanged(int index) const;

    // The description of the latest undo step, "No Undo" when there is none.
    QString UndoDescription() const;
    void Undo();

    // 0 draws no grid lines, 1 draws them one pixel wide.
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int widthPx);

    // Where the caret stands: a byte index and the column it is in.
    int CaretIndex() const { return caret_; }
    bool CaretInCharColumn() const { return inCharColumn_; }
    void SetCaretInCharColumn(bool inCharColumn);

    // The offset text of a line as the view shows it, e.g. "0x0010:".
    QString OffsetText(int lineIndex) const;
    // The character the character column shows for a byte: its character in
    // the Windows-1252 code page, "." for a byte without a picture.
    static QChar DisplayChar(uint8_t value);
    // The byte a character typed into the character column stores; nothing
    // for a character that the column cannot show.
    static std::optional<uint8_t> ByteOfChar(QChar c);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    friend class HexByteCommand;
    friend class HexInsertCommand;

    void SetByte(int index, uint8_t value, bool changed);
    void MoveCaret(int index, bool highNibble);
    void OverwriteByte(uint8_t value);
    int LineCount() const;
    int OffsetDigits() const;
    void UpdateMetrics();
    void UpdateScrollBars();
    void EnsureCaretVisible();
    int HexColumnX(int column) const;
    int CharColumnX(int column) const;

    QString fileName_;
    QByteArray data_;
    std::vector<bool> changed_;
    QUndoStack undo_;
    int selStart_ = 0;
    int selEnd_ = 0;
    int caret_ = 0;
    bool highNibble_ = true;
    bool inCharColumn_ = false;
    int gridLineWidth_ = 0;

    // Layout in pixels, from the font.
    int charWidthPx_ = 8;
    int lineHeightPx_ = 16;
    int ascentPx_ = 12;
    int marginPx_ = 4;
};

}  // namespace zelvanor::platform
