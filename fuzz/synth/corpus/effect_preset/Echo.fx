Debut
  Nom "Echo"
  Commentaire "Ping-pong echoes every 300 ms"
  ActiviteReverb 3
  DebutReverbDelaiMult
    Temps 300
    Puissance 45
    PingPong 1
  FinReverbDelaiMult
Fin
