#include "mysql_client/MYSQL_ERR.h"

namespace mysql_client {

void MYSQL_ERR::Clear() {
    number_ = 0;
    description_.clear();
}

void MYSQL_ERR::SetError(std::int32_t number, std::string description) {
    number_ = number;
    description_ = std::move(description);
}

} // namespace mysql_client
