Debut
  Nom "Hall"
  Commentaire "A large room, 2.5 seconds"
  ActiviteReverb 4
  DebutReverb
    Temps 2500
    Puissance 40
    PingPong 0
  FinReverb
Fin
