#pragma once

#include "ui/toolkit/BizDialog.h"

#include <QDateTime>

class CBizLimitedTextEdit;
class QLabel;
class QPushButton;

// The comment editor of a file (21779 "コメントの編集"): the comment 21299 with a time stamp
// "[%Y/%m/%d %H:%M]" appended (on a new line after an existing text), the label 21298 with
// the line count or, near the limit, the characters left, "保存" and "閉じる". Input beyond
// the limit is refused as it is typed or pasted. Closing with changes asks 18259 first.
// Ctrl+S (21311) saves as 保存 does.
class CSharedFileCommentEditDialog : public CBizDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21779;
    static constexpr int CommentId = 21299;
    static constexpr int InfoId = 21298;
    static constexpr int ConfirmCommand = 21311;
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

    // text: the file's comment (the pending one when there is one); maxLength counts a line
    // end as two characters, as the service stores it.
    CSharedFileCommentEditDialog(const QString &text, int maxLength,
                                 const QDateTime &now = QDateTime::currentDateTime(),
                                 QWidget *parent = nullptr);
    ~CSharedFileCommentEditDialog() override;

    // The text as it stands, with CR LF line ends.
    QString text() const;
    bool isChanged() const;
    // The stamped text the dialog began with.
    static QString StampedText(const QString &comment, const QDateTime &now);
    // The length the service counts: a line end is two characters.
    static int StoredLength(const QString &plainText);

    void OnCommand(int command) override;
    // 閉じる, Esc and the close button: with changes, 18259 first.
    void reject() override;

private:
    void UpdateLabel();

    int m_maxLength;
    QString m_initial;
    CBizLimitedTextEdit *m_edit = nullptr;
    QLabel *m_info = nullptr;
};
