#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTextItem>

#include <algorithm>
#include <memory>

// Records the text runs a painter draws, where it draws them: how a line reads on screen is the runs
// of one baseline from left to right (the direction marks and embeddings and the word joiner, which show
// nothing, left out).
class PaintedText : public QPaintDevice {
public:
    PaintedText() : m_engine(std::make_unique<Engine>()) {}

    QPaintEngine* paintEngine() const override { return m_engine.get(); }

    // Each painted line as it stands on screen, read left to right.
    QStringList linesLeftToRight() const { return lines(false); }
    // The same, with a "|" where two runs do not touch (two cards side by side).
    QStringList linesWithGaps() const { return lines(true); }
    // Each painted line as it looks, its characters left to right: a right-to-left run turned round, so that
    // a period at the end of an Arabic sentence stands before its words.
    QStringList linesAsSeen() const {
        QStringList out;
        for (const auto& line : m_engine->seen) {
            QString text;
            for (const QString& run : line)
                text += run;
            for (QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069), QChar(0x200E), QChar(0x200F),
                               QChar(0x202A), QChar(0x202B), QChar(0x202C), QChar(0x202D), QChar(0x202E), QChar(0x2060)})
                text.remove(mark);
            out << text;
        }
        return out;
    }
    // A painted line where it stands: its baseline, its left and right ends, and its text as linesLeftToRight;
    // `clip` is what the painter let show of it (the clips its runs were drawn in, together), null when
    // they were drawn unclipped.
    struct PlacedLine {
        int baseline;
        qreal left;
        qreal right;
        QString text;
        QRectF clip = {};
    };
    QList<PlacedLine> placedLines() const {
        QList<PlacedLine> out;
        const QStringList texts = lines(false);
        int i = 0;
        for (auto line = m_engine->runs.cbegin(); line != m_engine->runs.cend(); ++line, ++i)
            if (!line.value().isEmpty())
                out.append({line.key(), line.value().firstKey(), line.value().lastKey() + line.value().last().second,
                            texts.at(i), m_engine->clips.value(line.key())});
        return out;
    }
    // The width of the widest painted line, from its first run's left to its last run's right.
    qreal widestLine() const {
        qreal widest = 0;
        for (const auto& line : m_engine->runs)
            if (!line.isEmpty())
                widest = std::max(widest, line.lastKey() + line.last().second - line.firstKey());
        return widest;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 4000;
        case PdmHeight: return 4000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    QStringList lines(bool markGaps) const {
        QStringList out;
        for (const auto& line : m_engine->runs) {
            QString text;
            qreal end = -1e9;
            for (auto run = line.cbegin(); run != line.cend(); ++run) {
                if (markGaps && !text.isEmpty() && run.key() > end + 2)
                    text += QLatin1Char('|');
                text += run.value().first;
                end = run.key() + run.value().second;
            }
            for (QChar mark : {QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069), QChar(0x200E), QChar(0x200F),
                               QChar(0x202A), QChar(0x202B), QChar(0x202C), QChar(0x202D), QChar(0x202E), QChar(0x2060)})
                text.remove(mark);
            out << text;
        }
        return out;
    }

    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            const QPaintEngine::DirtyFlags dirty = state.state();
            if (dirty & QPaintEngine::DirtyTransform)
                transform = state.transform();
            if (dirty & QPaintEngine::DirtyClipEnabled)
                clipOn = state.isClipEnabled();
            if (dirty & (QPaintEngine::DirtyClipPath | QPaintEngine::DirtyClipRegion)) {
                const QRectF area = transform.mapRect(dirty & QPaintEngine::DirtyClipPath ? state.clipPath().boundingRect()
                                                                                         : QRectF(state.clipRegion().boundingRect()));
                switch (state.clipOperation()) {
                case Qt::NoClip: clip = QRectF(); break;
                case Qt::ReplaceClip: clip = area; break;
                case Qt::IntersectClip: clip = clip.isNull() ? area : (clip & area); break;
                }
                clipOn = state.clipOperation() != Qt::NoClip;
            }
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QPointF at = transform.map(p);
            // Runs of one baseline, keyed by their x: the map keeps them left to right.
            runs[qRound(at.y())].insert(at.x(), {item.text(), item.width()});
            if (clipOn && !clip.isNull()) {
                QRectF& shown = clips[qRound(at.y())];
                shown = shown.isNull() ? clip : (shown & clip);
            }
            QString shown = item.text();
            if (item.renderFlags() & QTextItem::RightToLeft)
                std::reverse(shown.begin(), shown.end());
            seen[qRound(at.y())].insert(at.x(), shown);
        }
        Type type() const override { return QPaintEngine::User; }

        QTransform transform;
        bool clipOn = false;
        QRectF clip;
        QMap<int, QRectF> clips;  // by baseline
        QMap<int, QMap<qreal, QPair<QString, qreal>>> runs;
        QMap<int, QMap<qreal, QString>> seen;
    };
    std::unique_ptr<Engine> m_engine;
};
