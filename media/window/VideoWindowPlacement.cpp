#include "window/VideoWindowPlacement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace media {

namespace {

// Room left between the owner's window and the video window, so the two read as two windows.
constexpr int kGap = 8;
// A picture at least this large on each side (or whole, when it is smaller) is worth seeing
// without covering any of the owner's window.
constexpr int kUsableSide = 160;

enum class Side { Right, Below, Left, Above };
constexpr std::array<Side, 4> kSides{Side::Right, Side::Below, Side::Left, Side::Above};

struct Spot {
    QRect client;
    qint64 area() const { return qint64(client.width()) * client.height(); }
};

QSize frameExtent(const QMargins& m) { return {m.left() + m.right(), m.top() + m.bottom()}; }

// The picture's size inside `room` (frame included), never enlarged; empty when nothing fits.
QSize fitted(QSize picture, QSize room, const QMargins& frame)
{
    const QSize client = room - frameExtent(frame);
    if (client.width() < 1 || client.height() < 1)
        return {};
    if (picture.width() <= client.width() && picture.height() <= client.height())
        return picture;
    return picture.scaled(client, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The part of the work area that lies wholly on one side of `obstacle`.
QRect sideRegion(Side side, const QRect& obstacle, const QRect& available)
{
    const QRect& a = available;
    switch (side) {
    case Side::Right: return QRect(QPoint(obstacle.right() + 1 + kGap, a.top()), a.bottomRight()).intersected(a);
    case Side::Below: return QRect(QPoint(a.left(), obstacle.bottom() + 1 + kGap), a.bottomRight()).intersected(a);
    case Side::Left: return QRect(a.topLeft(), QPoint(obstacle.left() - 1 - kGap, a.bottom())).intersected(a);
    case Side::Above: return QRect(a.topLeft(), QPoint(a.right(), obstacle.top() - 1 - kGap)).intersected(a);
    }
    return {};
}

int clampedStart(int centre, int length, int low, int high)
{
    return std::clamp(centre - length / 2, low, std::max(low, high - length + 1));
}

// The frame goes against the obstacle and is centred on it along that side, as far as the
// region lets it.
QRect frameIn(Side side, QSize frameSize, const QRect& region, const QRect& obstacle)
{
    const int fw = frameSize.width();
    const int fh = frameSize.height();
    const QPoint c = obstacle.center();
    switch (side) {
    case Side::Right: return {region.left(), clampedStart(c.y(), fh, region.top(), region.bottom()), fw, fh};
    case Side::Left: return {region.right() - fw + 1, clampedStart(c.y(), fh, region.top(), region.bottom()), fw, fh};
    case Side::Below: return {clampedStart(c.x(), fw, region.left(), region.right()), region.top(), fw, fh};
    case Side::Above: return {clampedStart(c.x(), fw, region.left(), region.right()), region.bottom() - fh + 1, fw, fh};
    }
    return {};
}

// The side of `obstacle` where the picture shows largest; the earlier side wins a tie.
std::optional<Spot> besideObstacle(QSize picture, const QRect& obstacle, const PlacementScene& scene)
{
    std::optional<Spot> best;
    for (Side side : kSides) {
        const QRect region = sideRegion(side, obstacle, scene.available);
        if (region.isEmpty())
            continue;
        const QSize client = fitted(picture, region.size(), scene.frame);
        if (client.isEmpty())
            continue;
        const QRect frame = frameIn(side, client + frameExtent(scene.frame), region, obstacle);
        const Spot spot{frame.marginsRemoved(scene.frame)};
        if (!best || spot.area() > best->area())
            best = spot;
    }
    return best;
}

bool usable(const Spot& spot, QSize picture)
{
    return spot.client.width() >= std::min(picture.width(), kUsableSide)
        && spot.client.height() >= std::min(picture.height(), kUsableSide);
}

QRect centred(QSize picture, const PlacementScene& scene)
{
    QSize client = fitted(picture, scene.available.size(), scene.frame);
    if (client.isEmpty())  // a frame larger than the screen: the picture alone, as large as fits
        client = fitted(picture, scene.available.size(), {});
    QRect frame(QPoint(), client + frameExtent(scene.frame));
    frame.moveCenter(scene.available.center());
    return frame.marginsRemoved(scene.frame);
}

}  // namespace

QRect placeVideoWindow(QSize picture, const PlacementScene& scene)
{
    if (picture.isEmpty())
        return {};
    if (scene.available.isEmpty())
        return QRect(scene.available.topLeft(), picture);
    std::optional<Spot> owner;
    if (!scene.ownerFrame.isEmpty()) {
        owner = besideObstacle(picture, scene.ownerFrame, scene);
        if (owner && usable(*owner, picture))
            return owner->client;
    }
    std::optional<Spot> control;
    if (!scene.keepClear.isEmpty())
        control = besideObstacle(picture, scene.keepClear, scene);
    if (owner && (!control || owner->area() >= control->area()))
        return owner->client;
    if (control)
        return control->client;
    return centred(picture, scene);
}

}  // namespace media
