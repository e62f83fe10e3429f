/*
 * Tests forms::DataObject in two roles. In the first it wraps a drop's QMimeData, which it
 * borrows; it is read-only and reports nothing once that object is destroyed. In the second it
 * builds a drag whose formats can be announced empty and rendered on request through a callback,
 * once each, into a QMimeData handed over by TakeForDrag.
 */
#include "platform/forms/DataObject.h"

#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using forms::DataObject;

TEST(DataObject, ADropIsReadOnlyAndEmptyOnceTheDragIsGone) {
    auto mime = std::make_unique<QMimeData>();
    mime->setText("Grüße");
    mime->setData("text/rtf", "{\\rtf1 x}");
    // Only the two local-file URLs are listed by Files; the https URL is left out.
    mime->setUrls({QUrl::fromLocalFile("/tmp/a b.xls"), QUrl("https://example.org/c.xls"),
                   QUrl::fromLocalFile("/tmp/d.xlsx")});
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    mime->setImageData(image);

    // data borrows mime, and mime's unique_ptr keeps ownership.
    DataObject data(mime.get());
    for (int format : {DataObject::kText, DataObject::kBitmap, DataObject::kDib, DataObject::kFiles,
                       DataObject::kRichText})
        EXPECT_TRUE(data.GetFormat(format)) << format;
    EXPECT_FALSE(data.GetFormat(3));
    EXPECT_EQ(forms::to_text(data.GetData(DataObject::kText)), "Grüße");
    EXPECT_EQ(forms::to_text(data.GetData(DataObject::kRichText)), "{\\rtf1 x}");
    const auto picture = std::get<forms::PicturePtr>(data.GetData(DataObject::kDib));
    EXPECT_EQ(picture->image.size(), QSize(3, 2));
    EXPECT_EQ(data.Files(), (std::vector<std::string>{"/tmp/a b.xls", "/tmp/d.xlsx"}))
        << "only local files";
    // A drop is read-only: SetData and Clear throw logic_error, and there is nothing to take for a
    // drag.
    EXPECT_THROW(data.SetData(std::string("x"), DataObject::kText), std::logic_error);
    EXPECT_THROW(data.Clear(), std::logic_error);
    EXPECT_EQ(data.TakeForDrag(), nullptr);

    mime.reset();
    EXPECT_FALSE(data.GetFormat(DataObject::kText));
    // After the QMimeData is destroyed, GetData yields an empty variant instead of reading it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(data.GetData(DataObject::kText)));
    EXPECT_TRUE(data.Files().empty());
}

TEST(DataObject, ADragRendersAnnouncedFormatsWhenAsked) {
    std::vector<int> asked;
    std::unique_ptr<DataObject> data;
    // The callback writes the requested format back through data, so data is declared before the
    // lambda captures it by reference.
    data = std::make_unique<DataObject>([&](int format) {
        asked.push_back(format);
        data->SetData(std::string("rendered"), format);
    });
    // An empty value announces kText without data; rendering waits until the drag asks for it.
    data->SetData({}, DataObject::kText);
    data->SetData(std::string("/tmp/one.xls\r\n/tmp/two.xls\r\n"), DataObject::kFiles);
    EXPECT_TRUE(data->GetFormat(DataObject::kText)) << "announced";
    // Each of these throws: format 3 is unknown, an int32 is not text, and a string is not a
    // bitmap.
    EXPECT_THROW(data->SetData(std::string("x"), 3), std::invalid_argument);
    EXPECT_THROW(data->SetData(std::int32_t{1}, DataObject::kText), std::invalid_argument);
    EXPECT_THROW(data->SetData(std::string("x"), DataObject::kBitmap), std::invalid_argument);
    EXPECT_TRUE(asked.empty());

    // TakeForDrag hands over the QMimeData once, and later calls return null.
    std::unique_ptr<QMimeData> mime(data->TakeForDrag());
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(data->TakeForDrag(), nullptr);
    EXPECT_TRUE(mime->formats().contains("text/plain"));
    EXPECT_EQ(mime->text(), "rendered");
    EXPECT_EQ(mime->text(), "rendered");
    // The second read of the text reuses the stored result, so kText was asked for only once.
    EXPECT_EQ(asked, std::vector<int>{DataObject::kText}) << "rendered once";
    // The kFiles text is split at each "\r\n", and the final terminator adds no empty entry.
    EXPECT_EQ(data->Files(), (std::vector<std::string>{"/tmp/one.xls", "/tmp/two.xls"}));

    data->Clear();
    // Clear also empties the QMimeData that was already handed out.
    EXPECT_TRUE(mime->formats().isEmpty());
    EXPECT_FALSE(data->GetFormat(DataObject::kText));

    mime.reset(); // the drag is over
    EXPECT_THROW(data->SetData(std::string("x"), DataObject::kText), std::logic_error);
}
