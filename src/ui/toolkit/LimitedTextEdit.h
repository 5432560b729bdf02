#pragma once

#include <QPlainTextEdit>

// A multi-line edit whose text may not grow beyond a length as the service counts it (a line
// end is two characters, CR LF). What is typed or pasted beyond the limit is taken off where
// it went in, the rest of the text stays, and the edit beeps; nothing already there is cut.
// Tab moves the focus on, as in the other fields of a dialog.
class CBizLimitedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CBizLimitedTextEdit(QWidget *parent = nullptr);
    ~CBizLimitedTextEdit() override;

    // 0 or less: no limit.
    void SetMaxLength(int maxLength) { m_maxLength = maxLength; }
    int maxLength() const { return m_maxLength; }

    // The text with CR LF line ends, as the service keeps it; a text set may end its lines
    // with CR LF, CR or LF.
    QString crlfText() const;
    void SetCrlfText(const QString &text);
    // The length the service counts of a plain (LF) text.
    static int StoredLength(const QString &plainText);
    int storedLength() const { return StoredLength(toPlainText()); }

    // The label of such a field: "コメント(%d行)", or, once the end is near,
    // "コメント残り%d文字(%d/%d)".
    static QString CountLabel(const QString &crlfText, int maxLength);

Q_SIGNALS:
    // The text changed and is within the limit.
    void acceptedTextChanged();

private:
    void OnTextChanged();

    int m_maxLength = 0;
    QString m_accepted; // the last text within the limit
    bool m_refusing = false;
};
