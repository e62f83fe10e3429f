/*
 * Defines the single instances of the export's shared records that database_rec.h declares.
 */
#include "mysql_to_excel/database_rec.h"

database_rec source_db;
std::vector<field_rec> table_fields;
std::string target_excel_file;
double export_start = 0;
double export_end = 0;
