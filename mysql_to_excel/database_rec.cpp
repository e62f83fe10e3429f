#include "mysql_to_excel/database_rec.h"

database_rec source_db;
std::vector<field_rec> table_fields;
