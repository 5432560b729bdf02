/*
 * Builds the name, colour and comment fields the folder dialogs share, limited by the signed-in
 * user's record, and checks a folder name typed into one of them. DialogUser and DialogFolders
 * give the dialogs a user record and a folder list even when the GUI system has no login manager
 * or no workspace manager, by falling back to static empty objects. Make returns the widgets by
 * value inside SFolderFields; fields not asked for stay null.
 */
#include "FolderFields.h"

#include "DialogFields.h"

#include "account/LoginManager.h"
#include "account/UserRecord.h"
#include "app/SharedGuiSystem.h"
#include "core/Messages.h"
#include "folders/SharedWorkspaceManager.h"
#include "ui/toolkit/FolderColourCombo.h"
#include "ui/toolkit/LimitedTextEdit.h"

#include <QLabel>
#include <QLineEdit>

const CUserRecord &DialogUser(const CSharedGuiSystem &gui)
{
    // A function-local static, so the reference returned without a signed-in user stays valid for
    // the life of the program.
    static const CUserRecord defaults;
    const CLoginManager *login = gui.loginManager();
    const CUserRecord *user = login ? login->currentUser() : nullptr;
    return user ? *user : defaults;
}

const CWorkspaceList &DialogFolders(CSharedGuiSystem &gui)
{
    // Same fallback as DialogUser: an empty list that outlives every caller.
    static const CWorkspaceList none;
    CSharedWorkspaceManager *folders = gui.sharedWorkspaces();
    return folders ? folders->list() : none;
}

SFolderFields SFolderFields::Make(QWidget *parent, const CUserRecord &user, bool withColour,
                                  bool withComment)
{
    SFolderFields f;
    f.name = DialogFields::Field(parent, NameId, QStringLiteral("フォルダ名"),
                                 QStringLiteral("<フォルダ名>"));
    // The colour and comment widgets are created only when asked for; otherwise their pointers
    // stay null.
    if (withColour) {
        f.colour = new CBizFolderColourCombo(parent);
        f.colour->setObjectName(QString::number(ColourId));
        f.colour->setAccessibleName(QStringLiteral("フォルダの色"));
    }
    if (withComment) {
        f.comment = new CBizLimitedTextEdit(parent);
        f.comment->setObjectName(QString::number(CommentId));
        f.comment->setAccessibleName(QStringLiteral("フォルダコメント"));
        f.comment->setPlaceholderText(QStringLiteral("<コメント>"));
        f.comment->SetMaxLength(user.maxFolderCommentLength);
        f.commentInfo = new QLabel(parent);
        f.commentInfo->setObjectName(QString::number(CommentInfoId));
        f.commentInfo->setBuddy(f.comment);
        // The lambda captures the two widget pointers and the limit by value, because f is copied
        // out of Make and a reference to it would dangle.
        const int limit = user.maxFolderCommentLength;
        QLabel *info = f.commentInfo;
        CBizLimitedTextEdit *comment = f.comment;
        QObject::connect(
            f.comment, &CBizLimitedTextEdit::acceptedTextChanged, info, [info, comment, limit] {
                info->setText(CBizLimitedTextEdit::CountLabel(comment->crlfText(), limit));
            });
        // Sets the label's first text for an empty comment, since no change signal has fired yet.
        info->setText(CBizLimitedTextEdit::CountLabel(QString(), limit));
    }
    return f;
}

QString SFolderFields::trimmedName() const
{
    // A SFolderFields without a name field gives an empty string.
    return name ? name->text().trimmed() : QString();
}

bool SFolderFields::CheckNameField(QLineEdit *field, const QString &label, const CUserRecord &user)
{
    // Trimmed before checking, so "  abc  " is judged as "abc" and a name of only spaces counts as
    // missing.
    const QString text = field->text().trimmed();
    QString refusal;
    if (text.isEmpty())
        refusal = CSharedGuiSystem::FieldMissingText(label);
    else if (text.size() > user.maxSubFolderLength)
        refusal = CSharedGuiSystem::FieldTooLongText(label, user.maxSubFolderLength);
    else if (std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                 // Checks each character against the forbidden set; one match refuses the whole
                 // name.
                 return CSharedGuiSystem::FolderNameForbidden().contains(c);
             }))
        refusal = CSharedGuiSystem::FieldForbiddenText(label, true);
    // Only the first failing check is reported: missing, then too long, then forbidden characters.
    if (refusal.isEmpty())
        return true;
    ShowErrorMessage(refusal);
    // Focus returns to the field with its text selected, so the user can retype it at once.
    field->setFocus();
    field->selectAll();
    return false;
}
