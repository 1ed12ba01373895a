/*
 * Answers which score an instance shows and whether it plays, and redraws for commands: at once
 * when a port is current, otherwise by a request.
 */
#include "player/view/view_command_support.h"

#include "graphics/graphics_port.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/view/control_bar.h"
#include "player/view/view_drawing.h"
#include "score/document_record.h"
#include "score/score_record.h"

ScoreHandle ViewScore(const PlayerInstance* instance) {
  return instance->document ? instance->document->currentScore : nullptr;
}

bool InstanceScorePlays(const PlayerInstance* instance) {
  ScoreHandle score = ViewScore(instance);
  return score && IsDocumentPlaying(score);
}

void RedrawInstance(PlayerInstance* instance) {
  // PlugInDoDraw paints nothing without a document, so that case goes to the request even when
  // there is a port.
  if (GetQDThePort() && instance->document) PlugInDoDraw(instance, false);
  else RequestInstanceRedraw(instance);
}

void RedrawInstanceControlBar(PlayerInstance* instance) {
  if (GetQDThePort()) DrawControlBar(instance);
  else UpdateControlBar(instance);
  RequestInstanceRedraw(instance);
}

void RedrawInstancePageArea(PlayerInstance* instance) {
  if (GetQDThePort()) DrawPageArea(instance);
  RequestInstanceRedraw(instance);
}

