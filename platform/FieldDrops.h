// The fields (line edits, text edits, the editors of spin and combo boxes) inside a container leave drops to
// the container: a row let go over another row's field, or a file from a file manager let go there, reaches
// the table or grid that holds them, as a drop anywhere else on the row does, instead of being typed into
// the field as text. A container that takes no drops itself leaves them to what holds it, or refuses them.
// Fields made later inside the container (a row's, a table's cell editor) follow the same rule. Main
// thread only.
#pragma once

class QWidget;

namespace platform::FieldDrops {

void leaveToContainer(QWidget* container);

} // namespace platform::FieldDrops
