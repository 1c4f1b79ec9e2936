#pragma once
// BackgroundList: the pictures of the graphics folder "grafika/".
namespace brinkmoor {
class Ui;
class WorkFolder;
// Appends every .bmp, .jpg and .png file of the folder to BackgroundList, in the order the
// system lists them. A missing or unreadable folder leaves the list empty, without a word.
void fill_background_list(Ui& ui, const WorkFolder& folder);
}  // namespace brinkmoor
