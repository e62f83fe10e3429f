#pragma once

#include "mysql_client/mysql_value.h"

#include <string>

namespace mysql_client {

// One pending value of a row edit: the column's name, the value the caller
// wrote, and whether Update has written it to the server.
class MYSQL_UPDATE_FIELD {
public:
    const std::string& Name() const { return name_; }
    void SetName(std::string vNewValue);
    const mysql_value& Value() const { return value_; }
    void SetValue(mysql_value vNewValue);
    bool Updated() const { return updated_; }
    void SetUpdated(bool vNewValue);

private:
    std::string name_;
    mysql_value value_;
    bool updated_ = false;
};

} // namespace mysql_client
