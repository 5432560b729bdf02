#pragma once

#include "store/DateTimeValue.h"
#include "ui/toolkit/BizDialog.h"

#include <functional>
#include <optional>

class CBizDateTimeCtrl;
class CBizEditAmount;
class CSharedFileRecord;
class CSharedGuiSystem;
class QLineEdit;

// The name and transaction information of a DataBox file (21780 "ファイル名の変更"): the file
// 21279, the new name 21349; the transaction date 21413 with "プレビュー" 21301 (the file opened
// read-only, the dialog staying), the amount 21415 and the counterparty 21417. OK checks a
// changed name as a rename does; closing with changes asks 18381.
class CSharedFileInfoEditDialog : public CBizDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 21780;
    static constexpr int SourceId = 21279;
    static constexpr int NewNameId = 21349;
    static constexpr int DateId = 21413;
    static constexpr int PreviewId = 21301;
    static constexpr int AmountId = 21415;
    static constexpr int CounterpartyId = 21417;
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

    // preview: opens the file read-only.
    CSharedFileInfoEditDialog(CSharedGuiSystem &gui, const CSharedFileRecord &file,
                              std::function<void()> preview, QWidget *parent = nullptr);
    ~CSharedFileInfoEditDialog() override;

    QString newName() const;
    CDateTimeValue transactionDate() const;
    // Empty: no amount.
    std::optional<qint64> transactionAmount() const;
    QString counterparty() const;
    bool isChanged() const;

    void OnCommand(int command) override;
    void reject() override;

private:
    struct SValues
    {
        QString name, date, amount, counterparty;
        bool operator==(const SValues &) const = default;
    };
    SValues Values() const;
    bool Validate();

    CSharedGuiSystem &m_gui;
    qint32 m_folderId;
    QString m_oldName;
    std::function<void()> m_preview;
    SValues m_initial;
    QLineEdit *m_newName = nullptr;
    CBizDateTimeCtrl *m_date = nullptr;
    CBizEditAmount *m_amount = nullptr;
    QLineEdit *m_counterparty = nullptr;
};
