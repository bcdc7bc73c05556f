/* A small PCL printer: job name, copies, paper, orientation and duplex. */
#include "sample_definition.h"

#include "pdd_builder.h"

// Fills one record per printer option, then a PDD record and a menu that refer to those options by
// tag. A tag is therefore repeated in three places, the option record, init_sequence and the menu
// items, and has to be changed in all of them together.
std::string sample_definition()
{
    // The braces fill ListItemRecord by position: label, description, value, printer_code,
    // next_ptr. Description and next_ptr stay empty.
    auto item = [](const std::string &label, const std::string &value, const std::string &code) {
        return pdd::ListItemRecord{label, "", value, code, ""};
    };
    pdd::ListRecord jobname;
    jobname.label = "Job name on the printer";
    jobname.tag = "pcl_jobname";
    // defaultItem is not set in the lists here, so it is written as 0.
    jobname.items = {item("On", "on", "@PJL SET JOBNAME = "), item("Off", "off", "none")};
    pdd::ListRecord user;
    user.label = "User and host on the printer";
    user.tag = "pcl_userinfo";
    user.items = {item("On", "on", "@PJL SET USERNAME AND LJOBINFO"), item("Off", "off", "none")};
    pdd::NumberRecord copies;
    copies.title = "Copies";
    copies.tag = "pcl_copies";
    // The text inside the second ${...} repeats this record's own tag.
    copies.printer_code = "${27}&l$${pcl_copies}X";
    copies.default_number = 1;
    copies.min_range = 1;
    copies.max_range = 999;
    pdd::ListRecord paper;
    paper.label = "Paper size";
    paper.tag = "pcl_paper";
    paper.items = {item("Letter", "letter", "${27}&l2A"), item("A4", "a4", "${27}&l26A")};
    pdd::ListRecord orientation;
    orientation.label = "Orientation";
    orientation.tag = "pcl_orientation";
    orientation.items = {item("Portrait", "portrait", "${27}&l0O"),
                         item("Landscape", "landscape", "${27}&l1O")};
    pdd::ListRecord duplex;
    duplex.label = "Two-sided";
    duplex.tag = "pcl_duplex";
    duplex.items = {item("Off", "off", "${27}&l0S"), item("Long edge", "long", "${27}&l1S")};
    pdd::PddRecord pcl;
    pcl.tag = "pcl";
    // The six option tags as one comma-separated string, in the same order as menu.items below.
    pcl.init_sequence = "pcl_jobname,pcl_userinfo,pcl_copies,pcl_paper,pcl_orientation,pcl_duplex";
    pcl.ds_init_string = "${27}%-12345X,@PJL${10}";
    pcl.ds_end_string = "@PJL ENTER LANGUAGE = PCL${10}";
    pcl.string1 = "${27}%-12345X";
    pcl.string2 = "${27}E${27}%-12345X";
    pdd::MenuRecord menu;
    menu.label = "Sample PCL printer";
    menu.tag = "sample_menu";
    menu.items = {"pcl_jobname", "pcl_userinfo", "pcl_copies", "pcl_paper", "pcl_orientation",
                  "pcl_duplex"};
    pdd::PddBuilder b;
    // The bytes are laid down in call order. The menu comes last because its items are tags of
    // earlier records.
    b.add(jobname).add(user).add(copies).add(paper).add(orientation).add(duplex).add(pcl).add(menu);
    return b.bytes();
}
