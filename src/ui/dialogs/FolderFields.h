#pragma once

#include <QString>

class CBizFolderColourCombo;
class CBizLimitedTextEdit;
class CSharedGuiSystem;
class CUserRecord;
class CWorkspaceList;
class QLabel;
class QLineEdit;
class QWidget;

// The fields the folder dialogs share: the name 21344 (grey hint "<フォルダ名>"), the colour
// 21333, the comment 21299 (grey hint "<コメント>") with its label 21298 ("コメント(%d行)" or
// "コメント残り%d文字(%d/%d)"), and the name's field checks.
struct SFolderFields
{
    static constexpr int NameId = 21344;
    static constexpr int ColourId = 21333;
    static constexpr int CommentId = 21299;
    static constexpr int CommentInfoId = 21298;

    QLineEdit *name = nullptr;
    CBizFolderColourCombo *colour = nullptr;
    CBizLimitedTextEdit *comment = nullptr;
    QLabel *commentInfo = nullptr;

    // Makes the fields asked for, as children of parent, limited as the user's record says.
    static SFolderFields Make(QWidget *parent, const CUserRecord &user, bool withColour,
                              bool withComment);

    // The name as it is sent (trimmed).
    QString trimmedName() const;
    // The field checks of a folder name in a field labelled label: required (17676), at most
    // maxSubFolderLength characters (17677), none of the folder name's forbidden characters
    // (17680). Shows the message and focuses the field when one fails.
    static bool CheckNameField(QLineEdit *field, const QString &label, const CUserRecord &user);
};

// The signed-in user's record, or the built-in defaults (no right) without one.
const CUserRecord &DialogUser(const CSharedGuiSystem &gui);
// The service's folder tree as the dialogs offer it (empty without one).
const CWorkspaceList &DialogFolders(CSharedGuiSystem &gui);
