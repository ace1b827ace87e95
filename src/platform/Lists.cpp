#include "platform/Lists.h"

#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QAbstractItemView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <optional>

using namespace controlkit;

// --- VbComboBox ---

VbComboBox::VbComboBox(QWidget* parent) : QComboBox(parent)
{
    applyColors();
    connect(this, &QComboBox::activated, this, [this](int) {
        if (click_)
            click_();
    });
}

void VbComboBox::setListIndex(int i)
{
    if (i < -1 || i >= count())
        return;
    const int before = currentIndex();
    setCurrentIndex(i);
    if ((i >= 0 || before >= 0) && click_)
        click_();
}

void VbComboBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    applyColors();
}

void VbComboBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    applyColors();
}

// The face and the opened list in the list's own colours (a style's button gradient
// would darken them); the entry under the pointer in the caption colour, inverted.
void VbComboBox::applyColors()
{
    setColors(this, QPalette::Button, back_, QPalette::ButtonText, fore_);
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
    setColors(this, QPalette::Highlight, fore_, QPalette::HighlightedText, back_);
    if (view()) {
        view()->setPalette(palette());
        if (QWidget* popup = view()->parentWidget())
            popup->setPalette(palette());
    }
    update();
}

// Flat, as the table of colours gives it: face, caption, and the arrow of the list.
void VbComboBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const QColor back = vbColor(back_);
    QColor fore = vbColor(fore_);
    if (!isEnabled())
        fore = blend(fore, back);
    p.fillRect(r, back);
    p.setPen(back.darker(200));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const int arrowWidth = std::min(16, r.height());
    const QRect arrow(r.right() - arrowWidth, r.top(), arrowWidth, r.height());
    p.setPen(back.lighter(150));
    p.drawLine(arrow.topLeft() + QPoint(0, 3), arrow.bottomLeft() - QPoint(0, 3));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fore);
    const QPointF c = QRectF(arrow).center() + QPointF(0.5, 0.5);
    p.drawPolygon(QPolygonF({c + QPointF(-3.5, -2), c + QPointF(3.5, -2), c + QPointF(0, 2)}));
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect text = r.adjusted(4, 1, -arrowWidth - 3, -1);
    p.setPen(fore);
    p.setFont(font());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
    if (hasFocus()) {
        QPen pen(fore);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(2, 2, -arrowWidth - 2, -3));
    }
}

// --- VbListBox ---

VbListBox::VbListBox(QWidget* parent) : QListWidget(parent)
{
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        if (!byCode_)
            runClick();
    });
}

namespace {
// The list takes one size for every line, from its last line, at every layout.
// The full measure (text layout and style margins) is done once per font; after
// that a line costs only the advance of its text.
class UniformLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!metrics_ || option.font != font_) {
            font_ = option.font;
            metrics_.emplace(font_);
            widths_.clear();
            const QSize full = QStyledItemDelegate::sizeHint(option, index);
            height_ = full.height();
            margin_ = full.width() - advance(text);
            widestStale_ = true;
        }
        if (widestStale_ && index.model()) {
            widestStale_ = false;
            widest_ = 0;
            const QAbstractItemModel* m = index.model();
            for (int r = 0, n = m->rowCount(index.parent()); r < n; ++r)
                widest_ = std::max(widest_, advance(m->index(r, index.column(), index.parent()).data().toString()));
        }
        // Every line as wide as the widest: a long line is scrolled to, not cut short.
        return QSize(std::max(advance(text), widest_) + margin_, height_);
    }

    // Lines added or changed can only widen the list; lines removed may narrow it.
    void linesChanged(const QAbstractItemModel* m, int first, int last) const
    {
        if (!metrics_ || widestStale_)
            return;
        for (int r = first; r <= last; ++r)
            widest_ = std::max(widest_, advance(m->index(r, 0).data().toString()));
    }
    void linesRemoved() const { widestStale_ = true; }

    // A plain line (not selected, not current with the focus, no colours or icon of
    // its own) is drawn as its text alone, where the style puts it: the style's full
    // item drawing lays the text out two or three times, for every line of every redraw.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        constexpr auto kPlainState = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
        const bool plain = !(opt.state & kPlainState) && opt.features == QStyleOptionViewItem::HasDisplay
                           && opt.backgroundBrush.style() == Qt::NoBrush && opt.index.data(Qt::ForegroundRole).isNull()
                           && opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter) && opt.direction == Qt::LeftToRight
                           && opt.textElideMode == Qt::ElideRight;
        if (!plain) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* view = opt.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        if (textMargin_ < 0)
            textMargin_ = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        const QRect textRect = opt.rect.adjusted(textMargin_, 0, -textMargin_, 0);
        const QStaticText& line = laidOut(opt.text, opt.font);
        if (line.size().width() > textRect.width()) {
            QStyledItemDelegate::paint(painter, option, index);   // cut short by the style
            return;
        }
        const qreal y = (textRect.height() - line.size().height()) / 2.0;
        const QColor ink = opt.palette.color(group, QPalette::Text);
        const QColor paper = opt.palette.color(group, QPalette::Base);
        // Over the view's own plain background the drawn line is kept and copied: a
        // redraw after a scroll then costs a copy per line, not its glyphs.
        if (paper.alpha() == 255 && painter->opacity() == 1.0 && painter->transform().type() <= QTransform::TxTranslate
            && painter->device()) {
            painter->drawPixmap(textRect.topLeft(), drawnLine(opt.text, line, y, textRect, ink, paper, *painter));
            return;
        }
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(ink);
        painter->drawStaticText(QPointF(textRect.left(), textRect.top() + y), line);
        painter->restore();
    }

private:
    // Every layout (each line added, completed or removed) asks the last line's size: its
    // text is shaped once, not at each of them.
    int advance(const QString& text) const
    {
        if (widths_.size() > 1024)
            widths_.clear();
        auto it = widths_.constFind(text);
        if (it == widths_.cend())
            it = widths_.insert(text, metrics_->horizontalAdvance(text));
        return *it;
    }

    // The lines of a redraw are mostly those of the last one: each is laid out once.
    const QStaticText& laidOut(const QString& text, const QFont& font) const
    {
        if (font != lineFont_ || lines_.size() > 1024) {
            lines_.clear();
            drawn_.clear();
            lineFont_ = font;
        }
        auto it = lines_.find(text);
        if (it == lines_.end()) {
            QStaticText line(text);
            line.setTextFormat(Qt::PlainText);
            line.prepare(QTransform(), font);
            it = lines_.insert(text, line);
        }
        return *it;
    }

    const QPixmap& drawnLine(const QString& text, const QStaticText& line, qreal y, const QRect& rect, const QColor& ink,
                             const QColor& paper, const QPainter& target) const
    {
        const qreal ratio = target.device()->devicePixelRatioF();
        if (ink != ink_ || paper != paper_ || rect.height() != lineHeight_ || ratio != ratio_ || drawn_.size() > 512) {
            drawn_.clear();
            ink_ = ink;
            paper_ = paper;
            lineHeight_ = rect.height();
            ratio_ = ratio;
        }
        auto it = drawn_.find(text);
        if (it == drawn_.end()) {
            // Room for glyphs that reach past their advance.
            const int width = std::min(rect.width(), static_cast<int>(std::ceil(line.size().width())) + 4);
            QPixmap pixmap(QSize(width, rect.height()) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(paper);
            QPainter p(&pixmap);
            p.setFont(lineFont_);
            p.setPen(ink);
            p.drawStaticText(QPointF(0, y), line);
            p.end();
            it = drawn_.insert(text, pixmap);
        }
        return *it;
    }

    mutable int textMargin_ = -1;
    mutable QColor ink_, paper_;
    mutable int lineHeight_ = 0;
    mutable qreal ratio_ = 0;
    mutable QHash<QString, QPixmap> drawn_;
    mutable QFont lineFont_;
    mutable QHash<QString, QStaticText> lines_;
    mutable QFont font_;
    mutable std::optional<QFontMetrics> metrics_;
    mutable QHash<QString, int> widths_;
    mutable int height_ = 0;
    mutable int margin_ = 0;
    mutable int widest_ = 0;
    mutable bool widestStale_ = true;
};
}  // namespace

void VbListBox::setUniformLines()
{
    setUniformItemSizes(true);
    auto* lines = new UniformLineDelegate(this);
    setItemDelegate(lines);
    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::rowsInserted, lines,
            [lines, m](const QModelIndex&, int first, int last) { lines->linesChanged(m, first, last); });
    connect(m, &QAbstractItemModel::dataChanged, lines,
            [lines, m](const QModelIndex& from, const QModelIndex& to) { lines->linesChanged(m, from.row(), to.row()); });
    connect(m, &QAbstractItemModel::rowsRemoved, lines, [lines] { lines->linesRemoved(); });
    connect(m, &QAbstractItemModel::rowsMoved, lines, [lines] { lines->linesRemoved(); });
    connect(m, &QAbstractItemModel::modelReset, lines, [lines] { lines->linesRemoved(); });
    connect(m, &QAbstractItemModel::layoutChanged, lines, [lines] { lines->linesRemoved(); });
    wholeLineTips_ = true;
}

// A line cut short by its column shows whole where it is pointed at.
bool VbListBox::showWholeLine(QHelpEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (index.isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect r = visualRect(index);
        const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (fontMetrics().horizontalAdvance(text) + margin > r.width()) {
            QToolTip::showText(e->globalPos(), text, viewport(), r);
            return true;
        }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
}

void VbListBox::gatherRedraws(int ms)
{
    if (redrawHeld_ || !isVisible())
        return;
    redrawHeld_ = true;
    viewport()->setUpdatesEnabled(false);
    if (!release_) {
        release_ = new QTimer(this);
        release_->setSingleShot(true);
        connect(release_, &QTimer::timeout, this, &VbListBox::drawGathered);
    }
    release_->start(ms);
}

void VbListBox::drawGathered()
{
    if (!redrawHeld_)
        return;
    release_->stop();
    redrawHeld_ = false;
    flushLayout();
    if (scrollHeld_) {
        scrollHeld_ = false;
        showLast();
    }
    viewport()->setUpdatesEnabled(true);   // redraws the whole view once
}

void VbListBox::scrollToEnd()
{
    // Scrolling lays out the lines added since the last layout: once per gathered redraw,
    // and not at all while the list is hidden.
    if (redrawHeld_)
        scrollHeld_ = true;
    else if (!isVisible())
        scrollOwed_ = true;
    else
        showLast();
}

// The last line brought into view: in a list of columns that is the last column, not
// the bottom of the first.
void VbListBox::showLast()
{
    if (count() == 0)
        return;
    // In one column the list stays scrolled sideways where the user put it.
    const int across = horizontalScrollBar()->value();
    scrollTo(model()->index(count() - 1, 0), EnsureVisible);
    if (!isWrapping())
        horizontalScrollBar()->setValue(across);
}

// Every line added lays the whole list out again. While redraws are gathered, the
// layouts the view schedules for itself wait for the gathered redraw; anything that
// needs the lines' places (input, a scroll) gets them laid out first.
void VbListBox::doItemsLayout()
{
    if (redrawHeld_ && inTimer_) {
        layoutOwed_ = true;
        return;
    }
    layoutOwed_ = false;
    QListWidget::doItemsLayout();
}

void VbListBox::flushLayout()
{
    if (layoutOwed_)
        doItemsLayout();
}

void VbListBox::timerEvent(QTimerEvent* e)
{
    inTimer_ = true;
    QListWidget::timerEvent(e);
    inTimer_ = false;
}

void VbListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    flushLayout();
    QListWidget::scrollTo(index, hint);
}

bool VbListBox::event(QEvent* e)
{
    if (layoutOwed_ && (dynamic_cast<QInputEvent*>(e) || e->type() == QEvent::Resize))
        flushLayout();
    return QListWidget::event(e);
}

bool VbListBox::viewportEvent(QEvent* e)
{
    if (layoutOwed_ && (dynamic_cast<QInputEvent*>(e) || e->type() == QEvent::Paint || e->type() == QEvent::ToolTip))
        flushLayout();
    if (wholeLineTips_ && e->type() == QEvent::ToolTip)
        return showWholeLine(static_cast<QHelpEvent*>(e));
    return QListWidget::viewportEvent(e);
}

void VbListBox::showEvent(QShowEvent* e)
{
    QListWidget::showEvent(e);
    if (scrollOwed_) {
        scrollOwed_ = false;
        showLast();
    }
}

void VbListBox::setListIndex(int i)
{
    if (i < -1 || i >= count())
        return;
    const int before = currentRow();
    byCode_ = true;
    setCurrentRow(i);
    if (i < 0)
        clearSelection();
    byCode_ = false;
    if (i >= 0 || before >= 0)
        runClick();
}

void VbListBox::mousePressEvent(QMouseEvent* e)
{
    const int before = currentRow();
    QListWidget::mousePressEvent(e);
    // A click on the selected entry changes no row but is still a Click.
    if (e->button() == Qt::LeftButton && currentRow() == before && itemAt(e->position().toPoint()))
        runClick();
}

void VbListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    QListWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && dblClick_)
        dblClick_();
}

void VbListBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbListBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}
