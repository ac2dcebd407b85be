#include "textfieldbase.h"

#include "utf8.h"

void TextFieldBase::updateWideText()
{
    const size_t count = utf8ToUcs4(text_.data(), text_.size(), nullptr, 0);
    wtext_.resize(count);
    if (count > 0 && utf8ToUcs4(text_.data(), text_.size(), wtext_.data(), count) != count)
        wtext_.clear();
}
