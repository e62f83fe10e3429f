#pragma once

#include "platform/forms/PropertyBag.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace forms {

// The data of a drag-and-drop operation as the drag-and-drop events hand it
// to a host: the data a drop brings, or the data of a drag a control starts.
// Formats are numbered: 1 text, 2 bitmap, 8 device-independent bitmap (the
// same image here), 15 a list of files, -16639 rich text.
class DataObject {
public:
    static constexpr int kText = 1;
    static constexpr int kBitmap = 2;
    static constexpr int kDib = 8;
    static constexpr int kFiles = 15;
    static constexpr int kRichText = -16639;

    // The data of a drop, readable while the drag lasts; afterwards it has
    // no formats. Setting data on it fails.
    explicit DataObject(const QMimeData* dropped);
    // The data of a drag being started, empty and writable. `render` is
    // called when a target asks for a format announced without data.
    explicit DataObject(std::function<void(int format)> render);
    ~DataObject();
    DataObject(const DataObject&) = delete;
    DataObject& operator=(const DataObject&) = delete;

    // Whether the data holds the format (also one announced without data).
    bool GetFormat(int format) const;
    // The data in a format: text and rich text as text, bitmaps as a picture;
    // none when the format is missing or has no data yet.
    PropertyValue GetData(int format) const;
    // The files of format 15, as local paths.
    std::vector<std::string> Files() const;
    // Stores data in a format; no data (none) announces the format, to be
    // rendered when a target asks. Throws std::logic_error on a drop's data
    // and std::invalid_argument for an unknown format or a value of the
    // wrong kind.
    void SetData(const PropertyValue& value, int format);
    // Removes every format (a drag's data only).
    void Clear();

    // The data as handed to the drag that carries it; the drag owns it from
    // then on. Null for a drop's data or once handed over.
    QMimeData* TakeForDrag();

private:
    QPointer<const QMimeData> read_;
    QMimeData* own_ = nullptr;
    QPointer<QMimeData> write_;
};

} // namespace forms
