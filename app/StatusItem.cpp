// SPDX-License-Identifier: MIT
// The agent's status item.
#include "app/StatusItem.h"

#include <QAction>
#include <QCursor>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

void drawTitleBadge(QPainter &painter, const QRectF &rect, const QString &title, QIcon::Mode mode)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    const qreal pixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At least one device pixel, so the edge survives the smallest tray.
    const qreal edge = std::max(side * 0.07, 1.0 / pixelRatio);
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QRectF badge = square.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
    const bool disabled = mode == QIcon::Disabled;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, disabled ? 110 : 220), edge));
    painter.setBrush(disabled ? QColor(70, 70, 70) : QColor(32, 32, 32));
    const qreal radius = side * 0.2;
    painter.drawRoundedRect(badge, radius, radius);

    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, qRound(side * 0.54)));
    const qreal widthLimit = badge.width() - 3 * edge;
    const qreal width = QFontMetricsF(font).horizontalAdvance(title);
    if (width > widthLimit && width > 0) {
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * widthLimit / width)));
    }
    painter.setFont(font);
    painter.setPen(disabled ? QColor(170, 170, 170) : QColor(255, 255, 255));
    painter.drawText(badge, Qt::AlignCenter, title);
    painter.restore();
}

class TitleIconEngine final : public QIconEngine {
public:
    explicit TitleIconEngine(const QString &title) : _title(title) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        drawTitleBadge(*painter, QRectF(rect), _title, mode);
    }

    // size counts device pixels: QIcon::pixmap() asks for the size times the pixel ratio and
    // sets the ratio on the answer, so the title is drawn at the full resolution of the tray.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        if (pixmap.isNull()) {
            return pixmap;
        }
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    // The sizes a tray that wants pictures (rather than drawing the icon) is offered.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24),
                QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("PKWTitleIconEngine"); }
    QIconEngine *clone() const override { return new TitleIconEngine(_title); }

private:
    QString _title;
};

}  // namespace

QIcon PKWTitleIcon(const QString &title)
{
    return QIcon(new TitleIconEngine(title));
}

PKWStatusItem::PKWStatusItem() : _trayIcon(std::make_unique<QSystemTrayIcon>())
{
    // Trays show the context menu on the secondary button only; the item's menu is all it
    // offers, so the primary button opens it too.
    QObject::connect(_trayIcon.get(), &QSystemTrayIcon::activated, _trayIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && _menu && !_menu->isVisible()) {
                             _menu->popup(QCursor::pos());
                         }
                     });
}

PKWStatusItem::~PKWStatusItem()
{
    _trayIcon.reset();
    _menu.reset();
}

void PKWStatusItem::setTitle(const QString &title)
{
    _title = title;
    _trayIcon->setIcon(PKWTitleIcon(title));
}

void PKWStatusItem::setToolTip(const QString &toolTip)
{
    _trayIcon->setToolTip(toolTip);
}

void PKWStatusItem::setMenu(std::unique_ptr<QMenu> menu)
{
    _trayIcon->setContextMenu(menu.get());
    _menu = std::move(menu);
}

void PKWStatusItem::show()
{
    _trayIcon->show();
}
