/*
 * Wraps Qt MIME data for drag and drop under numbered formats. MimeOf maps each format number to a
 * MIME type. A DataObject either reads a drop's QMimeData through a guarded pointer, or builds a
 * DragMime for a drag the program starts. A drag's data may announce a format without data:
 * DragMime lists that format as present, and when a target retrieves it, DragMime calls the render
 * callback so the source can call SetData before the stored value is returned. TakeForDrag hands
 * the DragMime to the drag, and the destructor deletes it only while it is still owned.
 */
#include "platform/forms/DataObject.h"

#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <stdexcept>

namespace forms {
namespace {

const QString kImageMime = QStringLiteral("application/x-qt-image");

// Bitmap and device-independent bitmap share one image type, so setting either replaces the other
// and GetFormat reports both. An unlisted number gives an empty string, which every caller here
// treats as an unknown format.
QString MimeOf(int format) {
    switch (format) {
    case DataObject::kText:
        return QStringLiteral("text/plain");
    case DataObject::kBitmap:
    case DataObject::kDib:
        return kImageMime;
    case DataObject::kFiles:
        return QStringLiteral("text/uri-list");
    case DataObject::kRichText:
        return QStringLiteral("text/rtf");
    default:
        return {};
    }
}

// The data of a drag this program starts: formats announced without data are
// listed, and rendered through the source's callback when a target asks.
class DragMime : public QMimeData {
public:
    explicit DragMime(std::function<void(int)> render) : render_(std::move(render)) {}

    void Announce(const QString& mime, int format) { announced_.insert(mime, format); }
    void Forget() { announced_.clear(); }

    // Formats that hold data come first, then announced formats not already among them, so a
    // target sees an announced format before it is rendered.
    QStringList formats() const override {
        QStringList all = QMimeData::formats();
        for (auto it = announced_.cbegin(); it != announced_.cend(); ++it)
            if (!all.contains(it.key()))
                all.append(it.key());
        return all;
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

protected:
    // Renders only for an announced format that still has no data. The rendering_ flag stops a
    // callback that reads this same data from rendering again inside itself. The base class then
    // returns whatever the source stored, if anything.
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        auto it = announced_.constFind(mime);
        if (it != announced_.cend() && !QMimeData::formats().contains(mime) && render_ &&
            !rendering_) {
            rendering_ = true;
            render_(it.value());
            rendering_ = false;
        }
        return QMimeData::retrieveData(mime, type);
    }

private:
    std::function<void(int)> render_;
    QHash<QString, int> announced_;
    // Mutable because retrieveData is const.
    mutable bool rendering_ = false;
};

} // namespace

// Only read_ is set and write_ stays null, which is what makes SetData and Clear throw on a drop's
// data. The QPointer turns null when Qt deletes the dropped data, so later reads report no
// formats.
DataObject::DataObject(const QMimeData* dropped) : read_(dropped) {}

DataObject::DataObject(std::function<void(int format)> render)
    : own_(new DragMime(std::move(render))) {
    read_ = own_;
    write_ = own_;
}

// own_ is null once TakeForDrag has handed the data over, and the drag's owner deletes it from
// then on.
DataObject::~DataObject() {
    delete own_;
}

// An announced format counts as held, because DragMime::hasFormat includes announced formats.
bool DataObject::GetFormat(int format) const {
    const QString mime = MimeOf(format);
    return read_ && !mime.isEmpty() && read_->hasFormat(mime);
}

PropertyValue DataObject::GetData(int format) const {
    if (!GetFormat(format))
        return {};
    // The text and rich-text reads go through retrieveData, so an announced text format is
    // rendered on its first read here.
    switch (format) {
    case kText:
        return read_->text().toStdString();
    case kRichText:
        return read_->data(MimeOf(format)).toStdString();
    case kBitmap:
    case kDib: {
        const QImage image = qvariant_cast<QImage>(read_->imageData());
        // A null image (no image data, or data that is not an image) gives none rather than an
        // empty picture.
        if (image.isNull())
            return {};
        auto picture = std::make_shared<Picture>();
        picture->image = image;
        return PicturePtr(std::move(picture));
    }
    default:
        return {};
    }
}

std::vector<std::string> DataObject::Files() const {
    std::vector<std::string> files;
    if (!GetFormat(kFiles))
        return files;
    for (const QUrl& url : read_->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

void DataObject::SetData(const PropertyValue& value, int format) {
    // The cast holds because write_ is only ever set by the second constructor, to a DragMime.
    auto* target = static_cast<DragMime*>(write_.data());
    if (target == nullptr)
        throw std::logic_error("the data of a drop cannot be changed");
    const QString mime = MimeOf(format);
    if (mime.isEmpty())
        throw std::invalid_argument("unknown data format " + std::to_string(format));
    // An empty value only announces the format; data already stored under that MIME type stays.
    if (std::holds_alternative<std::monostate>(value)) {
        target->Announce(mime, format);
        return;
    }
    if (format == kBitmap || format == kDib) {
        const PicturePtr* picture = std::get_if<PicturePtr>(&value);
        if (picture == nullptr || !*picture)
            throw std::invalid_argument("a bitmap format takes a picture");
        target->setImageData((*picture)->image);
        return;
    }
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr)
        throw std::invalid_argument("data format " + std::to_string(format) + " takes text");
    if (format == kText) {
        target->setText(QString::fromStdString(*text));
    } else if (format == kRichText) {
        target->setData(mime, QByteArray::fromStdString(*text));
    } else {
        // One path a line.
        QList<QUrl> urls;
        // For example, "a.txt\n\n  /tmp/b \n" gives two URLs; empty and whitespace-only lines are
        // dropped.
        for (const QString& line :
             QString::fromStdString(*text).split(QChar('\n'), Qt::SkipEmptyParts)) {
            const QString path = line.trimmed();
            if (!path.isEmpty())
                urls.append(QUrl::fromLocalFile(path));
        }
        target->setUrls(urls);
    }
}

void DataObject::Clear() {
    auto* target = static_cast<DragMime*>(write_.data());
    if (target == nullptr)
        throw std::logic_error("the data of a drop cannot be changed");
    // Announcements are dropped along with the stored data, so no format stays listed and nothing
    // is rendered for it later.
    target->Forget();
    target->clear();
}

// read_ and write_ still follow the object after handover, so it can be read and written while the
// drag runs, until its new owner deletes it.
QMimeData* DataObject::TakeForDrag() {
    QMimeData* taken = own_;
    own_ = nullptr;
    return taken;
}

} // namespace forms
