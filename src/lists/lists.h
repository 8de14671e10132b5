// The record lists. A list is called with ACTION: 4 opens it in select mode on the record whose key
// value is in the record buffer; any other value browses. See the page-buffer and lookup list engines.
#pragma once

namespace kz7 {

void SHOPNTR();   // printers: maintenance list with count and Add Similar
void SHOPNTR2();  // printers: chooser without form
void SHOPORT();   // ports: maintenance list
void VUPNTR();    // printers: pop-up chooser of the printer assignment form ("Select a Printer")
void VUPORT();    // ports: pop-up chooser of the printer assignment form ("Select a Port")

}  // namespace kz7
