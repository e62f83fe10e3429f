/*
 * Setters of one pending field value; the name and the value are taken by value and moved into
 * place.
 */
#include "mysql_client/MYSQL_UPDATE_FIELD.h"

namespace mysql_client {

void MYSQL_UPDATE_FIELD::SetName(std::string vNewValue) {
    name_ = std::move(vNewValue);
}

void MYSQL_UPDATE_FIELD::SetValue(mysql_value vNewValue) {
    value_ = std::move(vNewValue);
}

void MYSQL_UPDATE_FIELD::SetUpdated(bool vNewValue) {
    updated_ = vNewValue;
}

} // namespace mysql_client
