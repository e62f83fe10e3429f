/*
 * Holds the Excel-side wizard's shared values; flags start false, times and counts zero.
 */
#include "common/excel_side.h"

std::string mysql_host;
std::string mysql_user;
std::string mysql_password;
std::string mysql_port;
php_script_settings php_settings;
bool wizard_finishing = false;
double conversion_start = 0;
double conversion_end = 0;
int rows_not_written_whole = 0;
bool conversion_canceled = false;
