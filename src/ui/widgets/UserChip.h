#pragma once

#include "ui/widgets/PaintedButton.h"

namespace quorix {

class Avatar;

// The signed-in user at a glance: a 30-high pill with a small round avatar, the name and the balance
// in the accent colour. Clicking it opens the user card; hovering alone opens nothing.
class UserChip final : public PaintedButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserChip)
public:
    explicit UserChip(QWidget* parent = nullptr);

    void setUser(const QString& name, const QString& avatarUrl, const QString& balance);
    const QString& name() const { return _name; }
    const QString& balance() const { return _balance; }
    Avatar* avatar() const { return _avatar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int nameWidth() const;
    QFont balanceFont() const;

    Avatar* _avatar;
    QString _name;
    QString _balance;
};

} // namespace quorix
